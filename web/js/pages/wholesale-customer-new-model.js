/* The stand-alone "new wholesale customer" page's rules: its built-in directory of sample
 * businesses and their search, the bodies it sends, the form's refusals and where it goes
 * once the customer exists. Pure functions: no DOM, no storage. */
(function (root) {
  "use strict";

  // A fixed directory of sample businesses the page offers to import: a demonstration of the
  // network, so nothing here is read from the backend.
  const SAMPLES = [
    { id: "dir-1", name: "Kilimanjaro Medical Supplies", contact: "Grace Massawe", phone: "+255 754 210 330",
      email: "orders@kilimed.co.tz", location: "Moshi, Kilimanjaro", type: "Distributor", verified: true, since: "2023-04-12", branches: 3 },
    { id: "dir-2", name: "Mwanza Lakeside Pharmacy", contact: "Joseph Mwita", phone: "+255 713 884 120",
      email: "lakeside@mwanzapharm.co.tz", location: "Mwanza, Mwanza", type: "Pharmacy", verified: true, since: "2022-11-03", branches: 2 },
    { id: "dir-3", name: "Dodoma Central Dispensary", contact: "Rehema Chande", phone: "+255 767 400 981",
      email: "central@dodomadisp.co.tz", location: "Dodoma, Dodoma", type: "Dispensary", verified: false, since: "2024-02-20", branches: 1 },
    { id: "dir-4", name: "Arusha Highlands Clinic", contact: "Dr. Peter Laizer", phone: "+255 688 312 004",
      email: "stores@highlandsclinic.co.tz", location: "Arusha, Arusha", type: "Clinic", verified: true, since: "2023-08-01", branches: 1 },
    { id: "dir-5", name: "Zanzibar Stone Town Chemists", contact: "Salma Abdalla", phone: "+255 777 902 615",
      email: "info@stonetownchem.co.tz", location: "Stone Town, Zanzibar", type: "Pharmacy", verified: true, since: "2021-06-15", branches: 4 },
    { id: "dir-6", name: "Mbeya Referral Hospital Stores", contact: "Emmanuel Mwakyusa", phone: "+255 755 118 440",
      email: "procurement@mbeyaref.go.tz", location: "Mbeya, Mbeya", type: "Hospital", verified: true, since: "2022-01-10", branches: 1 },
    { id: "dir-7", name: "Tanga Coast Drug Shop", contact: "Hamisi Omari", phone: "+255 714 560 227",
      email: "tangacoast@drugs.co.tz", location: "Tanga, Tanga", type: "Retail", verified: false, since: "2024-09-05", branches: 1 },
    { id: "dir-8", name: "Morogoro Uluguru Pharmacy", contact: "Agnes Kimaro", phone: "+255 765 003 318",
      email: "uluguru@moropharm.co.tz", location: "Morogoro, Morogoro", type: "Pharmacy", verified: true, since: "2023-12-18", branches: 2 },
  ];
  const SHOWN_UNSEARCHED = 5;
  const RETURN_PAGES = { invoice: "wholesale-invoice-new.html", proforma: "wholesale-proforma-new.html" };
  // A page to go back to is only ever one of our own pages, by its plain name.
  const OWN_PAGE = /^[a-z0-9-]+\.html(\?[^#]*)?$/;

  function searchSamples(term, samples) {
    const list = samples || SAMPLES;
    const t = String(term || "").trim().toLowerCase();
    if (!t) return list.slice(0, SHOWN_UNSEARCHED);
    return list.filter((s) => [s.name, s.contact, s.location].some((v) => String(v || "").toLowerCase().includes(t)));
  }

  function limitOf(text) {
    const n = Number(String(text == null ? "" : text).replace(/,/g, "").trim());
    return String(text == null ? "" : text).trim() && Number.isFinite(n) && n > 0 ? n : 0;
  }

  function importBody(sample, terms, limitText) {
    return { name: sample.name, customer_type: "distributor", contact_name: sample.contact || null,
      phone: sample.phone || null, email: sample.email || null, address: sample.location || null,
      credit_period_days: Number(terms) || 30, credit_limit: limitOf(limitText) };
  }

  function importNote(notes) {
    const typed = String(notes || "").trim();
    return "Imported from the Zelnar network directory." + (typed ? " " + typed : "");
  }

  const clean = (v) => String(v == null ? "" : v).trim();

  // The form's refusals by field; an empty object lets it through.
  function manualErrors(form) {
    const errors = {};
    if (!clean(form.name)) errors.name = "Business name is required";
    if (!clean(form.phone)) errors.phone = "Phone number is required";
    return errors;
  }

  function manualBody(form) {
    return { name: clean(form.name), customer_type: clean(form.segment) || "pharmacy",
      contact_name: clean(form.contact) || null, phone: clean(form.phone), email: clean(form.email) || null,
      address: clean(form.location) || null, credit_period_days: Number(form.terms) || 30,
      credit_limit: limitOf(form.limit) };
  }

  function returnWord(param) {
    return param === "invoice" || param === "proforma" ? param : null;
  }

  function subtitle(word) {
    return word ? "Add the customer to continue creating your " + word : "Add a business you sell to on credit";
  }

  // Where the page goes once the customer exists: back to the form that sent us here (the
  // page it stored, else its usual one) with the new customer chosen, or to the desk's list.
  function successUrl(word, storedReturn, customer) {
    if (!word) {
      return "wholesale.html?view=customers&toast=" + encodeURIComponent(customer.name + " added as a wholesale customer");
    }
    const stored = String(storedReturn || "");
    const base = OWN_PAGE.test(stored) ? stored : RETURN_PAGES[word];
    const query = "customer=" + encodeURIComponent(customer.id) + "&toast=" +
      encodeURIComponent(customer.name + " added — pick up your " + word + " below");
    return base + (base.includes("?") ? "&" : "?") + query;
  }

  const api = { SAMPLES: SAMPLES, searchSamples: searchSamples, importBody: importBody, importNote: importNote,
    manualErrors: manualErrors, manualBody: manualBody, returnWord: returnWord, subtitle: subtitle, successUrl: successUrl };
  root.WholesaleCustomerNewModel = api;
  if (typeof module === "object" && module.exports) module.exports = api;
})(typeof window !== "undefined" ? window : globalThis);
