#pragma once
// The demo catalogue: medicines made from a fixed list of generic names, strengths, forms
// and brands, always the same ones in the same order.
#include <string>
#include <vector>

namespace zelnar::backend {

struct DemoMedicine {
  std::string id;
  std::string brand_name;
  std::string generic_name;
  std::string strength;
  std::string dosage_form;
  std::string category;
  std::string manufacturer;
  bool requires_prescription = false;
  double unit_price = 0;    // retail price of one base unit, shillings
  std::string unit_pack;    // the smallest retail pack ("Strip", "Bottle", "Tube", ...)
  long long unit_size = 1;  // base units in it: tablets come in strips of 10
  long long bulk_size = 0;  // base units in the bulk pack
  std::string bulk_pack;    // "Box", "Carton", ...
};

// `count` medicines (at most the catalogue's size: 210 medicines in seven makers' lines,
// 1,470).
std::vector<DemoMedicine> demo_medicines(size_t count);

}  // namespace zelnar::backend
