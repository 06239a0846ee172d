#include "convert/common/budget.h"

namespace kavro::convert {

ConvertBudget& convert_budget() {
  thread_local ConvertBudget budget;
  return budget;
}

}  // namespace kavro::convert
