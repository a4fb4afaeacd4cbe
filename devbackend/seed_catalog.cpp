/*
 * Builds the demo catalogue deterministically from a fixed table of generics, each with its form,
 * strengths, brands, base price and prescription flag. demo_medicines first walks the table brand
 * by brand and strength by strength, turning each available pair into a medicine. That medicine's
 * price, retail pack and bulk pack follow from the generic's form and the indexes chosen. When
 * more medicines are asked for, it then copies those first-stage medicines under further
 * manufacturers' lines, each with a name suffix and a price factor. Ids are numbered in the order
 * medicines are added, so the same count always yields the same list.
 */
#include "devbackend/seed_catalog.h"

#include <cstdio>

namespace zelnar::backend {

namespace {

// One generic in one dosage form; the same name may appear twice with different forms, each giving
// its own medicines.
struct Generic {
  const char* name;
  const char* form;
  const char* category;
  // Indexed by the strength pass in demo_medicines; a generic with fewer entries is skipped in the
  // later passes.
  std::vector<const char*> strengths;
  // Brand i is made by the i-th first-stage manufacturer, so position here decides who makes it.
  std::vector<const char*> brands;
  double base_price;  // per base unit of the first strength
  // Copied straight into requires_prescription for every medicine made from this generic.
  bool rx;
};

// Built once, on first call, as a function-local static and returned by reference. Its order fixes
// the medicine ids, so inserting an entry renumbers every medicine added after it.
const std::vector<Generic>& generics() {
  static const std::vector<Generic> list = {
      {"Paracetamol",
       "Tablet",
       "medicine",
       {"500mg", "1g"},
       {"Panadol", "Cetamol", "Dawanol"},
       50,
       false},
      {"Paracetamol",
       "Syrup",
       "medicine",
       {"120mg/5ml", "250mg/5ml"},
       {"Calpol", "Cetamol"},
       3500,
       false},
      {"Ibuprofen",
       "Tablet",
       "medicine",
       {"200mg", "400mg"},
       {"Brufen", "Ibucap", "Nurofen"},
       80,
       false},
      {"Diclofenac", "Tablet", "medicine", {"50mg", "100mg"}, {"Voltaren", "Diclomol"}, 100, true},
      {"Amoxicillin",
       "Capsule",
       "medicine",
       {"250mg", "500mg"},
       {"Amoxil", "Moxacil", "Shelys Amox"},
       150,
       true},
      {"Amoxicillin",
       "Suspension",
       "medicine",
       {"125mg/5ml", "250mg/5ml"},
       {"Amoxil", "Moxacil"},
       4500,
       true},
      {"Amoxicillin + Clavulanate",
       "Tablet",
       "medicine",
       {"625mg", "1g"},
       {"Augmentin", "Clavam"},
       900,
       true},
      {"Azithromycin",
       "Tablet",
       "medicine",
       {"250mg", "500mg"},
       {"Zithromax", "Azimax"},
       700,
       true},
      {"Ciprofloxacin",
       "Tablet",
       "medicine",
       {"250mg", "500mg"},
       {"Ciprobay", "Cipro-Denk"},
       300,
       true},
      {"Metronidazole", "Tablet", "medicine", {"200mg", "400mg"}, {"Flagyl", "Metrogyl"}, 60, true},
      {"Doxycycline",
       "Capsule",
       "medicine",
       {"100mg"},
       {"Vibramycin", "Doxy-M", "Doxylin"},
       120,
       true},
      {"Cotrimoxazole", "Tablet", "medicine", {"480mg", "960mg"}, {"Septrin", "Bactrim"}, 50, true},
      {"Artemether + Lumefantrine",
       "Tablet",
       "medicine",
       {"20/120mg", "80/480mg"},
       {"Coartem", "Lumartem", "ALu"},
       400,
       true},
      {"Quinine", "Tablet", "medicine", {"300mg"}, {"Quinimax", "Qualaquin"}, 250, true},
      {"Sulfadoxine + Pyrimethamine",
       "Tablet",
       "medicine",
       {"500/25mg"},
       {"Fansidar", "Laridox"},
       300,
       true},
      {"Metformin",
       "Tablet",
       "medicine",
       {"500mg", "850mg", "1g"},
       {"Glucophage", "Diabetmin"},
       90,
       true},
      {"Glibenclamide", "Tablet", "medicine", {"5mg"}, {"Daonil", "Glibenil"}, 60, true},
      {"Amlodipine",
       "Tablet",
       "medicine",
       {"5mg", "10mg"},
       {"Norvasc", "Amlong", "Amlopress"},
       100,
       true},
      {"Nifedipine", "Tablet", "medicine", {"20mg"}, {"Adalat", "Nifecard"}, 120, true},
      {"Losartan", "Tablet", "medicine", {"50mg", "100mg"}, {"Cozaar", "Losacar"}, 200, true},
      {"Atenolol", "Tablet", "medicine", {"50mg", "100mg"}, {"Tenormin", "Atecard"}, 80, true},
      {"Hydrochlorothiazide", "Tablet", "medicine", {"25mg"}, {"Esidrex", "Hydrozide"}, 50, true},
      {"Atorvastatin",
       "Tablet",
       "medicine",
       {"10mg", "20mg", "40mg"},
       {"Lipitor", "Atorva"},
       250,
       true},
      {"Omeprazole",
       "Capsule",
       "medicine",
       {"20mg", "40mg"},
       {"Losec", "Omez", "Omepral"},
       150,
       false},
      {"Esomeprazole", "Tablet", "medicine", {"20mg", "40mg"}, {"Nexium", "Esoz"}, 400, true},
      {"Ranitidine", "Tablet", "medicine", {"150mg"}, {"Zantac", "Histac"}, 80, false},
      {"Magnesium Trisilicate",
       "Suspension",
       "medicine",
       {"200ml"},
       {"Mist Mag", "Gastrogel"},
       2500,
       false},
      {"Loperamide", "Capsule", "medicine", {"2mg"}, {"Imodium", "Lopamide"}, 100, false},
      {"Oral Rehydration Salts",
       "Sachet",
       "medicine",
       {"20.5g"},
       {"ORS Oralite", "Rehydrat"},
       500,
       false},
      {"Zinc Sulphate", "Tablet", "medicine", {"20mg"}, {"Zinkid", "Zincovit"}, 100, false},
      {"Cetirizine", "Tablet", "medicine", {"10mg"}, {"Zyrtec", "Cetrizet", "Alerid"}, 70, false},
      {"Loratadine", "Tablet", "medicine", {"10mg"}, {"Clarityne", "Lorfast"}, 90, false},
      {"Chlorphenamine", "Tablet", "medicine", {"4mg"}, {"Piriton", "Chlorfen"}, 30, false},
      {"Salbutamol", "Inhaler", "medicine", {"100mcg"}, {"Ventolin", "Asthalin"}, 9000, true},
      {"Salbutamol", "Tablet", "medicine", {"2mg", "4mg"}, {"Ventolin", "Salbetol"}, 40, true},
      {"Prednisolone", "Tablet", "medicine", {"5mg"}, {"Deltacortril", "Predsol"}, 60, true},
      {"Hydrocortisone", "Cream", "medicine", {"1%"}, {"Cortisol", "Hydrocort"}, 3000, false},
      {"Clotrimazole", "Cream", "medicine", {"1%"}, {"Canesten", "Candid"}, 2500, false},
      {"Fluconazole", "Capsule", "medicine", {"150mg", "200mg"}, {"Diflucan", "Flucan"}, 600, true},
      {"Albendazole", "Tablet", "medicine", {"400mg"}, {"Zentel", "Albenza"}, 500, false},
      {"Mebendazole", "Tablet", "medicine", {"100mg", "500mg"}, {"Vermox", "Wormin"}, 200, false},
      {"Ferrous Sulphate + Folic Acid",
       "Tablet",
       "vitamins_supplements",
       {"200mg/0.4mg"},
       {"Ranferon", "Fefol"},
       40,
       false},
      {"Folic Acid", "Tablet", "vitamins_supplements", {"5mg"}, {"Folvite", "Folicare"}, 20, false},
      {"Vitamin C",
       "Tablet",
       "vitamins_supplements",
       {"500mg", "1000mg"},
       {"Redoxon", "Cecon", "Vitacee"},
       60,
       false},
      {"Multivitamin",
       "Syrup",
       "vitamins_supplements",
       {"100ml", "200ml"},
       {"Seven Seas", "Haliborange"},
       6000,
       false},
      {"Multivitamin",
       "Tablet",
       "vitamins_supplements",
       {"Adult", "Junior"},
       {"Centrum", "Supradyn", "Pharmaton"},
       350,
       false},
      {"Calcium + Vitamin D3",
       "Tablet",
       "vitamins_supplements",
       {"600mg/400IU"},
       {"Caltrate", "Calcimax"},
       300,
       false},
      {"Omega-3 Fish Oil",
       "Capsule",
       "vitamins_supplements",
       {"1000mg"},
       {"Seven Seas Omega", "Omegaven"},
       400,
       false},
      {"Moringa Leaf",
       "Capsule",
       "herbal_natural",
       {"500mg"},
       {"Moringa Life", "Mlonge Asili"},
       150,
       false},
      {"Ginger + Honey",
       "Syrup",
       "herbal_natural",
       {"100ml"},
       {"Tangawizi Plus", "Zingiber"},
       4000,
       false},
      {"Aloe Vera",
       "Gel",
       "herbal_natural",
       {"100ml", "200ml"},
       {"Aloe Pura", "Asili Aloe"},
       5000,
       false},
      {"Eucalyptus",
       "Balm",
       "herbal_natural",
       {"25g"},
       {"Vicks VapoRub", "Eucalyptol"},
       3000,
       false},
      {"Digital Thermometer",
       "Device",
       "medical_device",
       {"Standard", "Flexible tip"},
       {"Omron", "Microlife"},
       8000,
       false},
      {"Blood Pressure Monitor",
       "Device",
       "medical_device",
       {"Upper arm", "Wrist"},
       {"Omron", "Beurer"},
       85000,
       false},
      {"Syringe",
       "Device",
       "medical_device",
       {"2ml", "5ml", "10ml"},
       {"BD Discardit", "Surgiject"},
       300,
       false},
      {"Crepe Bandage",
       "Device",
       "medical_device",
       {"7.5cm", "10cm"},
       {"Elastocrepe", "Medibandage"},
       1500,
       false},
      {"Glucometer", "Device", "medical_device", {"Kit"}, {"Accu-Chek", "OneTouch"}, 45000, false},
      {"Malaria Rapid Test",
       "Test kit",
       "diagnostic_test_kit",
       {"Pf/Pan"},
       {"SD Bioline", "CareStart"},
       2500,
       false},
      {"Pregnancy Test",
       "Test kit",
       "diagnostic_test_kit",
       {"Strip", "Cassette"},
       {"Clearblue", "Quickview"},
       1500,
       false},
      {"HIV Self-Test",
       "Test kit",
       "diagnostic_test_kit",
       {"Oral"},
       {"OraQuick", "INSTI"},
       8000,
       false},
      {"Blood Glucose Strips",
       "Test kit",
       "diagnostic_test_kit",
       {"50 strips"},
       {"Accu-Chek Active", "OneTouch Select"},
       30000,
       false},
      {"Urine Test Strips",
       "Test kit",
       "diagnostic_test_kit",
       {"10 parameter"},
       {"Combur", "Uristix"},
       20000,
       false},
  };
  return list;
}

// Forms sold one item at a time (liquids, topicals, devices, kits); these get the 12-per-carton
// bulk pack instead of a box.
bool is_liquid_or_single(const std::string& form) {
  for (const char* f :
       {"Syrup", "Suspension", "Inhaler", "Cream", "Gel", "Balm", "Device", "Test kit"}) {
    if (form == f) return true;
  }
  return false;
}

// Any form not listed, such as Device, falls through to Piece.
std::string unit_pack_for(const std::string& form) {
  if (form == "Syrup" || form == "Suspension") return "Bottle";
  if (form == "Capsule") return "Capsule";
  if (form == "Tablet") return "Strip";
  if (form == "Sachet") return "Sachet";
  if (form == "Inhaler") return "Inhaler";
  if (form == "Cream" || form == "Gel") return "Tube";
  if (form == "Balm") return "Jar";
  if (form == "Test kit") return "Kit";
  return "Piece";
}

}  // namespace

std::vector<DemoMedicine> demo_medicines(size_t count) {
  std::vector<DemoMedicine> out;
  // Brands vary fastest across generics so that a short catalogue still covers every
  // category.
  for (size_t brand = 0; brand < 3 && out.size() < count; ++brand) {
    for (size_t strength = 0; strength < 3 && out.size() < count; ++strength) {
      // Innermost over generics: while count allows, the first pass (brand 0, strength 0) yields
      // one medicine per table entry in table order before any entry gets a second.
      for (const Generic& g : generics()) {
        // Only leaves the generic loop; the outer loop conditions then stop the remaining passes.
        if (out.size() >= count) break;
        if (brand >= g.brands.size() || strength >= g.strengths.size()) continue;
        DemoMedicine m;
        char id[32];
        // Zero-padded to four digits from 1, e.g. med_0001 for the first medicine; past 9999 the
        // number just grows wider.
        std::snprintf(id, sizeof id, "med_%04zu", out.size() + 1);
        m.id = id;
        m.brand_name = g.brands[brand];
        m.generic_name = g.name;
        m.strength = g.strengths[strength];
        m.dosage_form = g.form;
        m.category = g.category;
        // The maker follows the brand index, not the brand, so one maker sells brand 0 of every
        // generic.
        m.manufacturer = brand == 0   ? "Shelys Pharmaceuticals"
                         : brand == 1 ? "Zenufa Laboratories"
                                      : "Kairuki Pharmaceuticals";
        m.requires_prescription = g.rx;
        // Each strength step adds half the base price, and brand 0 carries a 20% premium.
        // Paracetamol Tablet, base 50, gives 50 × 1.5 × 1.2 = 90 for brand 0 at 1g and 50 × 1 ×
        // 1.0 = 50 for brand 1 at 500mg.
        m.unit_price =
            g.base_price * (1.0 + 0.5 * static_cast<double>(strength)) * (brand == 0 ? 1.2 : 1.0);
        m.unit_pack = unit_pack_for(g.form);
        // Only tablets come in strips, so only they hold 10 base units per retail pack; every
        // other pack is one unit.
        m.unit_size = m.unit_pack == "Strip" ? 10 : 1;
        const bool single = is_liquid_or_single(g.form);
        // Single-item forms go 12 to a carton, sachets 50 to a box, and tablets and capsules 100
        // to a box.
        m.bulk_size = single ? 12 : (std::string(g.form) == "Sachet" ? 50 : 100);
        m.bulk_pack = single ? "Carton" : "Box";
        out.push_back(m);
      }
    }
  }
  // Repeat the list with further manufacturers' lines when more are asked for.
  struct Line {
    // Appended to the copied brand name, e.g. " Forte" after it for the first line.
    const char* suffix;
    const char* manufacturer;
    // Multiplies the copied price: the 90 of Paracetamol Tablet brand 0 at 1g becomes 103.5 under
    // the first line.
    double price_factor;
  };
  // Applied in this order, each copying the whole first stage before the next begins. The first
  // stage plus these six lines caps the output at seven times its size.
  static const Line kLines[] = {{" Forte", "Prince Pharmaceuticals", 1.15},
                                {" Plus", "Keko Pharmaceutical Industries", 1.08},
                                {" Care", "Mansoor Industries", 0.95},
                                {" Max", "Elys Chemical Industries", 1.2},
                                {" Duo", "Sai Life Sciences", 1.1},
                                {" Mite", "Tanzania Pharmaceutical Industries", 0.9}};
  // Fixed before copying so each line copies only first-stage medicines, never another line's
  // copies, which keeps suffixes from stacking.
  const size_t base = out.size();
  for (const Line& line : kLines) {
    // When count fits within the first stage this adds nothing; a count above seven first stages
    // still stops here, returning fewer than asked.
    for (size_t i = 0; out.size() < count && i < base; ++i) {
      // A full copy: generic, strength, form, packs and prescription flag stay those of the
      // first-stage medicine.
      DemoMedicine m = out[i];
      char id[32];
      // Ids continue the same sequence, so copies are numbered after every first-stage medicine.
      std::snprintf(id, sizeof id, "med_%04zu", out.size() + 1);
      m.id = id;
      m.brand_name += line.suffix;
      m.manufacturer = line.manufacturer;
      m.unit_price *= line.price_factor;
      out.push_back(m);
    }
  }
  return out;
}

}  // namespace zelnar::backend
