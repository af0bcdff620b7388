#include "tests/support/station.h"

#include <stdexcept>

#include "tables/init_dbf.h"
#include "link/channel.h"

namespace stacja {

SimStation::SimStation(const sim::ForecourtConfig& config) {
  rt_.exit_process = [](int) { throw std::runtime_error("the program ended"); };
  forecourt_ = std::make_unique<sim::Forecourt>(config, h_.clock.MonotonicMs());
  link_ = std::make_shared<SimLink>(*forecourt_, h_.clock);
  factory_.AddSerial("/dev/ttyS0", link_);
  rt_.links = &factory_;
  if (!INIT_DBF(rt_)) throw std::runtime_error("tables could not be opened");
  if (INIT_COM(rt_, 1) != 0) throw std::runtime_error("the link could not be opened");
}

WorkArea& SimStation::Row(char address) {
  WorkArea& dystr = rt_.areas.Select(kAreaDystr);
  dystr.Seek(std::string(1, address));
  return dystr;
}

std::string SimStation::Commands(char address) {
  std::string out;
  for (const sim::FrameRecord& f : forecourt_->trace()) {
    if (f.address == address) out += (out.empty() ? "" : " ") + f.command;
  }
  forecourt_->ClearTrace();
  return out;
}

}  // namespace stacja
