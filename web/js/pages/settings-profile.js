/* The settings page's left column: the public profile. The hero with its photos and online
 * switch, the document logo, the gallery, the registration numbers, the profile form with its
 * save bar, the services and the rating. */
window.SettingsProfile = (function () {
  "use strict";

  const M = window.SettingsModel;
  const S = window.SettingsPage;
  const UI = window.ZelnarUI;
  const el = UI.el;
  const $ = (id) => document.getElementById(id);
  const p = () => S.state.p;

  function picture(box, url, fallbackText) {
    box.replaceChildren();
    if (url) {
      const img = el("img");
      img.alt = "";
      img.src = url;
      box.appendChild(img);
    } else if (fallbackText !== undefined) {
      box.appendChild(el("span", "settings-initials", fallbackText));
    }
  }

  // ---- hero ----------------------------------------------------------------------------------

  function drawHero() {
    picture($("hero-cover"), p().cover_image_url);
    picture($("hero-avatar"), p().profile_image_url, window.Zelnar.initials(M.heroName(p())));
    $("hero-name").textContent = M.heroName(p());
    $("hero-mode").textContent = M.businessMode(p());
    $("hero-place").textContent = M.place(p());
    drawOnline(!!p().is_online);
  }

  function drawOnline(isOnline) {
    const banner = M.onlineBanner(isOnline);
    $("online-title").textContent = banner.title;
    $("online-line").textContent = banner.line;
    $("online-switch").checked = isOnline;
    $("online-banner").classList.toggle("is-online", isOnline);
  }

  async function flipOnline() {
    const input = $("online-switch");
    const on = input.checked;
    drawOnline(on);
    input.disabled = true;
    try {
      S.merge(await S.queued("patch", S.base("/online-status"), { is_online: on },
        "pharmacy_online_status", on ? "Go online" : "Go offline",
        { id: S.state.pharmacyId, is_online: on }));
      S.toast(on ? "You are now online" : "You are now offline");
    } catch (err) {
      drawOnline(!!p().is_online);
      S.fail(err, "Could not change online status");
    } finally {
      input.disabled = false;
    }
  }

  const PENDING_PHOTO = "Photo saved \u2014 will upload when you are back online.";

  function uploadPhoto(slot, file) {
    S.toast("Uploading " + slot + " photo\u2026");
    return S.uploadPicture({ path: S.base("/photos?slot=" + slot), file: file,
      kind: "pharmacy_photo", describe: "Pharmacy " + slot + " photo",
      pendingBox: $("hero-pending"), pendingText: PENDING_PHOTO,
      okText: (slot === "cover" ? "Cover" : "Profile") + " photo updated",
      failText: "Could not upload that image" });
  }

  // ---- document logo -------------------------------------------------------------------------

  function drawLogo() {
    const box = $("logo-preview");
    box.replaceChildren();
    if (p().document_logo_url) {
      const img = el("img");
      img.alt = "Document logo";
      img.src = p().document_logo_url;
      box.appendChild(img);
    } else {
      box.appendChild(el("strong", "settings-logo-name", M.logoText(p())));
    }
    $("logo-remove").hidden = !p().document_logo_url;
  }

  function uploadLogo(file) {
    if (file.type !== "image/png") { S.fail(null, "Please choose a PNG file"); return; }
    S.toast("Uploading document logo\u2026");
    S.uploadPicture({ path: S.base("/document-logo"), file: file,
      kind: "pharmacy_document", describe: "Document logo",
      pendingBox: $("logo-pending"), pendingText: "Logo saved \u2014 will upload when you are back online.",
      okText: "Document logo updated", failText: "Could not upload that logo" });
  }

  async function removeLogo() {
    const button = $("logo-remove");
    button.disabled = true;
    try {
      S.merge(await window.Zelnar.delete(S.base("/document-logo")));
      S.toast("Document logo removed");
    } catch (err) {
      S.fail(err, "Could not remove that logo");
    } finally {
      button.disabled = false;
    }
  }

  // ---- gallery -------------------------------------------------------------------------------

  function drawGallery() {
    const grid = $("gallery-grid");
    grid.replaceChildren();
    for (const photo of M.galleryPhotos(p())) {
      const tile = el("figure", "settings-gallery-tile");
      const img = el("img");
      img.alt = "Gallery photo";
      img.src = photo.image_url;
      const remove = el("button", "icon-btn settings-gallery-remove");
      remove.type = "button";
      remove.setAttribute("aria-label", "Remove photo");
      remove.appendChild(UI.icon("ph-x"));
      remove.addEventListener("click", () => removePhoto(photo, remove));
      tile.append(img, remove);
      grid.appendChild(tile);
    }
    if (M.galleryHasRoom(p())) {
      const add = el("label", "settings-gallery-add");
      add.append(UI.icon("ph-plus"), el("span", "", "Add photo"));
      const input = el("input");
      input.type = "file";
      input.accept = "image/*";
      input.className = "sr-only";
      input.addEventListener("change", () => {
        if (input.files[0]) addPhoto(input.files[0]);
        input.value = "";
      });
      add.appendChild(input);
      grid.appendChild(add);
    }
    $("gallery-hint").textContent = M.galleryHint(p());
  }

  function addPhoto(file) {
    S.uploadPicture({ path: S.base("/gallery"), file: file,
      kind: "pharmacy_gallery", describe: "Gallery photo",
      pendingBox: $("gallery-pending"), pendingText: PENDING_PHOTO,
      okText: "Photo added", failText: "Could not upload that photo" });
  }

  async function removePhoto(photo, button) {
    button.disabled = true;
    try {
      await window.Zelnar.delete(S.base("/gallery/" + encodeURIComponent(photo.id)));
      await S.reloadRecord();
      S.redrawAll();
      S.toast("Photo removed");
    } catch (err) {
      button.disabled = false;
      S.fail(err, "Could not remove that photo");
    }
  }

  // ---- registration --------------------------------------------------------------------------

  function drawRegistration() {
    for (const [id, key] of [["reg-app", "registration_number"], ["reg-council", "license_number"],
      ["reg-tin", "tin_number"]]) {
      const value = String(p()[key] || "").trim();
      $(id).textContent = value || "Not issued yet";
      $(id).classList.toggle("muted", !value);
    }
  }

  // ---- profile form and save bar -------------------------------------------------------------

  function formValues() {
    const values = {};
    for (const f of M.PROFILE_FIELDS) {
      if (f.key === "document_paper_size") {
        const chosen = document.querySelector('input[name="paper"]:checked');
        values[f.key] = chosen ? chosen.value : "A4";
      } else {
        values[f.key] = $("pf-" + f.id).value;
      }
    }
    return values;
  }

  function fillForm() {
    for (const f of M.PROFILE_FIELDS) {
      const value = M.storedValue(p(), f.key);
      if (f.key === "document_paper_size") {
        for (const radio of document.querySelectorAll('input[name="paper"]')) radio.checked = radio.value === value;
      } else {
        $("pf-" + f.id).value = value;
      }
    }
    drawSaveBar();
  }

  function drawSaveBar() {
    const count = M.changedKeys(p(), formValues()).length;
    $("save-bar").hidden = count === 0;
    document.body.classList.toggle("settings-unsaved", count > 0);
    $("save-count").textContent = M.unsavedText(count);
  }

  async function saveProfile() {
    const saved = await S.saveWith($("save-profile"), () => S.patchRecord(M.profileBody(formValues())),
      "Profile saved", "Could not save profile");
    if (saved) fillForm();
  }

  // ---- services and rating -------------------------------------------------------------------

  function drawServices() {
    const box = $("services-chips");
    box.replaceChildren();
    const chosen = M.selectedServiceIds(p());
    for (const service of S.state.catalog) {
      const chip = el("button", "settings-chip", service.label);
      chip.type = "button";
      const on = chosen.includes(String(service.id));
      chip.classList.toggle("on", on);
      chip.setAttribute("aria-pressed", on ? "true" : "false");
      chip.addEventListener("click", () => flipService(String(service.id), chip));
      box.appendChild(chip);
    }
    if (!S.state.catalog.length) box.appendChild(el("p", "muted", "The service list is not available right now."));
    $("services-hint").textContent = chosen.length + " selected";
  }

  async function flipService(id, chip) {
    const before = M.selectedServiceIds(p());
    const ids = before.includes(id) ? before.filter((x) => x !== id) : before.concat([id]);
    chip.classList.toggle("on", ids.includes(id));
    chip.disabled = true;
    try {
      S.merge(await S.queued("put", S.base("/services"), { service_ids: ids }, "pharmacy_services",
        "Services offered", { id: S.state.pharmacyId, services: ids.map((x) => ({ id: x })) }));
    } catch (err) {
      chip.classList.toggle("on", before.includes(id));
      S.fail(err, "Could not update services");
    } finally {
      chip.disabled = false;
    }
  }

  function drawRating() {
    const r = M.rating(p());
    $("rating-empty").hidden = !!r;
    $("rating-figures").hidden = !r;
    if (!r) return;
    $("rating-average").textContent = r.average;
    $("rating-stars").textContent = r.stars;
    $("rating-count").textContent = r.count;
  }

  // ---- wiring --------------------------------------------------------------------------------

  function fileInput(id, onFile) {
    const input = $(id);
    input.addEventListener("change", () => {
      if (input.files[0]) onFile(input.files[0]);
      input.value = "";
    });
  }

  function start() {
    $("online-switch").addEventListener("change", flipOnline);
    fileInput("cover-file", (f) => uploadPhoto("cover", f));
    fileInput("profile-file", (f) => uploadPhoto("profile", f));
    fileInput("logo-file", uploadLogo);
    $("logo-remove").addEventListener("click", removeLogo);
    $("profile-form").addEventListener("input", drawSaveBar);
    $("profile-form").addEventListener("change", drawSaveBar);
    // The paper size sits with the logo, outside the form's box, but is saved with it.
    for (const radio of document.querySelectorAll('input[name="paper"]')) {
      radio.addEventListener("change", drawSaveBar);
    }
    $("profile-form").addEventListener("submit", (e) => { e.preventDefault(); saveProfile(); });
    $("save-profile").addEventListener("click", saveProfile);
    $("discard-profile").addEventListener("click", fillForm);
    S.onRedraw(() => {
      drawHero();
      drawLogo();
      drawGallery();
      drawRegistration();
      drawServices();
      drawRating();
    });
    fillForm();
  }

  return { start: start };
})();
