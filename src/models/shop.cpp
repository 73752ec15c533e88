#include "models/shop.h"

namespace quorvex::models {

std::string substrate_category_text(SubstrateCategory category) { return std::string(json::enum_name(category)); }

std::string color_class_text(ColorClass color_class) { return std::string(json::enum_name(color_class)); }

std::string cost_unit_text(CostUnit unit) { return std::string(json::enum_name(unit)); }

}  // namespace quorvex::models
