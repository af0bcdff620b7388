#include "tables/context.h"

#include <cstdlib>

namespace stacja {

void TableContext::ControlledExit(int code) {
  // Take the actions first: an action that ends up here again runs once.
  std::vector<std::function<void()>> actions;
  actions.swap(on_exit);
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) (*it)();
  if (exit_process) exit_process(code);
  std::exit(code);
}

}  // namespace stacja
