#include "monitor/poller.h"

#include "link/channel.h"
#include "monitor/poll_step.h"
#include "tables/init_dbf.h"

namespace stacja {

namespace {

// Black on cyan: the marker reads as the program's, not the screen's.
constexpr Attr kMarkerAttr = 0x30;

}  // namespace

int Poller::Pass(const std::function<void(const std::string&)>& on_row) {
  MonitorState& m = rt_.monitor;
  if (m.pass_running) return 0;
  m.pass_running = true;
  ++m.passes;
  Console& c = rt_.console;
  Console::HoldIdleWork hold(c);
  // Without a link the operator is told so on every screen, with the
  // reason and since when. A link that is down is no news of the
  // dispensers: nothing is polled (a fuelling is not taken for ended
  // because the proxy went away), and what happened meanwhile is read when
  // the link is back.
  const bool ready = LinkReady(rt_, rt_.NCOM);
  if (!ready) {
    const ChannelState& ch = rt_.channel;
    std::string text = "Brak lacza z dystrybutorami";
    if (!ch.down_since.empty()) text += " od " + ch.down_since;
    if (!ch.failure.empty()) text += ": " + ch.failure;
    c.SetNotice(Console::kNoticeLink, text);
    c.screen().SetMarker(0, kMarkerAttr);
    m.pass_running = false;
    return 0;
  }
  if (!c.Notice(Console::kNoticeLink).empty()) c.SetNotice(Console::kNoticeLink, "");
  const int remembered = rt_.areas.selected();
  WorkArea& area = rt_.areas.Select(kAreaDystr);
  int polled = 0;
  if (area.Used()) {
    const uint32_t back = area.RecNo();
    area.GoTop();
    const double started = rt_.clock.Now().SecondsOfDay();
    // The time of day bounds the pass (at midnight it ends at the table's
    // end instead); a key ends it after the poll step under way.
    while (started + kPassSeconds > rt_.clock.Now().SecondsOfDay() && !area.Eof()) {
      WIERSZ_W_PETLI(rt_, rt_.NCOM, area.GetText("ADRES"));
      ++polled;
      const std::string display = area.GetText("DYSTRYBUTO");
      c.screen().SetMarker(display.empty() || display[0] == ' ' ? '*' : display[0], kMarkerAttr);
      if (on_row) on_row(display);
      if (c.NextKey() != 0) break;
      if (rt_.channel.proxy_down) break;  // the rest would only wait out silences
      area.Skip(1);
    }
    area.GoTo(back);
  } else {
    c.screen().SetMarker(0, kMarkerAttr);
  }
  rt_.areas.Select(remembered);
  // While fuellings cannot be recorded they wait in their rows: every
  // screen says so, with the table and the reason, until one goes in.
  const std::string shown = c.Notice(Console::kNoticeRecording);
  const std::string wanted =
      m.recording_problem.empty() ? "" : "Zapis sprzedazy wstrzymany! " + m.recording_problem;
  if (shown != wanted) c.SetNotice(Console::kNoticeRecording, wanted);
  m.pass_running = false;
  return polled;
}

bool Poller::RunRound(Console&) {
  const int polled = Pass();
  return polled > 0 && LinkReady(rt_, rt_.NCOM) && !rt_.channel.proxy_down;
}

}  // namespace stacja
