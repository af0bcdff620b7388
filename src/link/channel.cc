#include "link/channel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/cp852.h"
#include "link/config.h"
#include "link/serial_library.h"

namespace stacja {

namespace {

constexpr int64_t kDayMs = 24 * 3600 * 1000;
constexpr int kProxyHandle = 1;

bool InTable(int port) { return port >= 1 && port <= 9; }

bool ProxyMode(const LinkContext& rt) { return rt.channel.proxy.value_or(false); }

int64_t MsOfDay(const LocalTime& t) {
  return ((t.hour * 60 + t.minute) * 60 + t.second) * int64_t{1000} +
         t.millisecond;
}

int64_t ToMs(double seconds) { return std::llround(seconds * 1000.0); }

// Now, in milliseconds since the midnight before the armed period began.
int64_t NowInPeriodMs(LinkContext& rt) {
  int64_t t = MsOfDay(rt.clock.Now());
  if (t < ToMs(rt.channel.period_start)) t += kDayMs;  // midnight has passed
  return t;
}

// What is left of the armed period (0 once it has ended).
int64_t PeriodLeftMs(LinkContext& rt) {
  return std::max<int64_t>(ToMs(rt.channel.period_end) - NowInPeriodMs(rt), 0);
}

void WaitForKey(LinkContext& rt) { rt.console.Inkey(0); }

[[noreturn]] void ProxyUnreachable(LinkContext& rt, const std::string& why) {
  Console& c = rt.console;
  c.Say(7, 5, "Can't connect with " + rt.channel.SADDRESS + ": " + why);
  c.Say(8, 5, "Press a key to terminate the program");
  WaitForKey(rt);
  rt.ControlledExit(kExitProxyUnreachable);
}

// Connects the proxy connection for port (1 or 2: a port without keys in
// vat.ini stops the program in the lookup). Ends the program when there is
// no proxy to talk to.
void ConnectProxy(LinkContext& rt, int port) {
  ChannelState& ch = rt.channel;
  const std::string digit = std::to_string(port);
  CfgValue address = GETCFGVALUE(rt, "COM" + digit + "_ADDR");
  CfgValue tcp_port = GETCFGVALUE(rt, "COM" + digit + "_PORT");
  ch.SADDRESS = address.text == "CLIENT" ? "127.0.0.1" : address.text;
  ch.NPORT = static_cast<int>(tcp_port.number);
  if (ch.connection != nullptr) return;  // one connection serves every port
  // A missing key is said so rather than tried as host "" or port 0.
  if (!address.found) {
    ProxyUnreachable(rt, "no Com" + digit + "IpAddr in vat.ini");
  }
  if (!tcp_port.found) {
    ProxyUnreachable(rt, "no Com" + digit + "IpPort in vat.ini");
  }
  Status s = rt.links == nullptr
                 ? Status::IoError("no network here")
                 : rt.links->ConnectTcp(ch.SADDRESS, ch.NPORT, &ch.connection);
  if (!s.ok() || ch.connection == nullptr) {
    ch.connection.reset();
    ProxyUnreachable(rt, s.ok() ? "no connection" : s.message());
  }
}

constexpr int64_t kFirstRetryMs = 1000;
constexpr int64_t kLastRetryMs = 30'000;

// The proxy connection is gone: every exchange answers like a silent bus
// until it is made again (ProxyReady).
void LoseProxy(LinkContext& rt, const std::string& why) {
  ChannelState& ch = rt.channel;
  ch.connection.reset();
  if (!ch.proxy_down) {
    ch.proxy_down = true;
    ch.down_since = rt.clock.Now().TimeText();
    ch.retry_wait_ms = kFirstRetryMs;
    ch.next_try_ms = rt.clock.MonotonicMs() + ch.retry_wait_ms;
  }
  ch.failure = ch.SADDRESS + ":" + std::to_string(ch.NPORT) + ": " + why;
}

}  // namespace

bool LinkReady(LinkContext& rt, int port) {
  if (COMHANDLE(rt, port) == 0) return false;
  if (!ProxyMode(rt)) return true;
  ChannelState& ch = rt.channel;
  if (ch.connection != nullptr) return true;
  const int64_t now = rt.clock.MonotonicMs();
  if (now < ch.next_try_ms) return false;
  Status s = rt.links == nullptr ? Status::IoError("no network here")
                                 : rt.links->ConnectTcp(ch.SADDRESS, ch.NPORT, &ch.connection);
  if (s.ok() && ch.connection != nullptr) {
    ch.proxy_down = false;
    ch.down_since.clear();
    ch.failure.clear();
    ch.retry_wait_ms = 0;
    return true;
  }
  ch.connection.reset();
  ch.failure = ch.SADDRESS + ":" + std::to_string(ch.NPORT) + ": " +
               (s.ok() ? std::string("no connection") : s.message());
  ch.retry_wait_ms = std::min(kLastRetryMs, std::max(kFirstRetryMs, ch.retry_wait_ms * 2));
  ch.next_try_ms = rt.clock.MonotonicMs() + ch.retry_wait_ms;
  return false;
}

bool COM_OPEN(LinkContext& rt, int port, int /*in_size*/, int /*out_size*/) {
  if (!InTable(port)) return false;
  if (!rt.channel.proxy.has_value()) {
    rt.channel.proxy = GETCFGVALUE(rt, "SERPROXY_MODE").text == "YES";
  }
  return true;
}

bool COM_INIT(LinkContext& rt, int port, int speed, std::string_view parity,
              int data_bits, int stop_bits) {
  ChannelState& ch = rt.channel;
  if (!InTable(port)) {
    char number[16];
    std::snprintf(number, sizeof number, "%10d", port);
    rt.console.QOut(std::string(" za duzy port inicjowany   ") + number);
    WaitForKey(rt);
    return false;
  }
  if (ch.ports[port] != 0) return true;  // close first to change settings

  if (ProxyMode(rt)) {
    ConnectProxy(rt, port);
    ch.ports[port] = kProxyHandle;
    return true;
  }

  int code = parity == "O" ? 1 : parity == "M" ? 2 : parity == "E" ? 3 : 0;
  Status error = Status::Ok();
  std::optional<int> handle = INIT_PORT(rt, "com" + std::to_string(port), speed,
                                        data_bits, code, stop_bits, 8000, &error);
  if (handle && ISWORKING(rt, *handle)) {
    ch.ports[port] = *handle;
    ch.failure.clear();
    return true;
  }
  // Say why (the device and the system's reason), then wait for a key: the
  // program goes on without a link.
  ch.failure = "COM" + std::to_string(port) + ": " +
               (error.ok() ? SerialDevicePath(rt, "com" + std::to_string(port)) + ": brak urzadzenia"
                           : error.message());
  rt.console.QOut("Nie mozna otworzyc portu " + ch.failure);
  rt.console.QOut("Nacisnij klawisz");
  WaitForKey(rt);
  return false;
}

bool COM_SEND(LinkContext& rt, int port, std::string_view text) {
  int handle = COMHANDLE(rt, port);
  if (handle == 0) return false;
  if (ProxyMode(rt)) {
    if (rt.channel.connection == nullptr) return false;
    const Status s = rt.channel.connection->Write(text);
    if (!s.ok()) LoseProxy(rt, s.message());
    return s.ok();
  }
  return OUTCHR(rt, handle, text, static_cast<int>(text.size()));
}

std::string COM_READ(LinkContext& rt, int port, int n) {
  int handle = COMHANDLE(rt, port);
  if (handle == 0 || n < 1) return "";
  std::string text(n, ' ');
  if (ProxyMode(rt)) {
    // A receive waits for a byte only as long as the exchange's period
    // lasts, so a silent proxy or dispenser cannot stop the program; one
    // that ends without a byte leaves the spaces.
    const int64_t left = PeriodLeftMs(rt);
    std::string got;
    Status s = rt.channel.connection == nullptr
                   ? Status::IoError("connection lost")
                   : rt.channel.connection->Read(n, left, 0, &got);
    if (!s.ok()) {
      if (rt.channel.connection != nullptr) LoseProxy(rt, s.message());
      // A lost connection answers like a silent one: at the period's end,
      // so the collection waiting on it does not spin.
      rt.clock.SleepMs(PeriodLeftMs(rt));
      return text;
    }
    std::copy(got.begin(), got.end(), text.begin());
    return text;
  }
  const int64_t started = rt.clock.MonotonicMs();
  Status error;
  int got = INCHR(rt, handle, n, &text, &error);
  if (!error.ok()) {
    // A device that fails (unplugged) answers like a silent one, in the
    // read's own time.
    rt.clock.SleepMs(started + kReadTotalMs + n - rt.clock.MonotonicMs());
    got = 0;
  }
  if (got < n) text[got] = '\0';
  return text;
}

int COM_COUNT(LinkContext& rt, int port) {
  int handle = COMHANDLE(rt, port);
  if (handle == 0 || ProxyMode(rt)) return 0;
  return INBUFSIZE(rt, handle);
}

bool COM_FLUSH(LinkContext& rt, int port) {
  int handle = COMHANDLE(rt, port);
  if (handle == 0) return false;
  if (ProxyMode(rt)) return true;
  return OUTBUFCLR(rt, handle);
}

bool COM_HARD(LinkContext& /*rt*/, int /*port*/, bool /*on*/, bool /*other*/) {
  // Flow control stays as the device driver has it.
  return true;
}

bool COM_CLOSE(LinkContext& rt, int port) {
  int handle = COMHANDLE(rt, port);
  if (handle == 0) return false;
  ChannelState& ch = rt.channel;
  if (ProxyMode(rt)) {
    ch.connection.reset();
    // The one connection served every port that holds it.
    for (int& p : ch.ports) {
      if (p == kProxyHandle) p = 0;
    }
    return true;
  }
  if (!UNINT_PORT(rt, handle)) return false;
  ch.ports[port] = 0;
  return true;
}

int COMHANDLE(LinkContext& rt, int port) {
  return InTable(port) ? rt.channel.ports[port] : 0;
}

int INIT_COM(LinkContext& rt, int port) {
  Console& c = rt.console;
  c.SetColour("");
  c.Cls();
  c.QOut(Cp852("Inicjuję COM") + std::to_string(port));
  c.QOut("");
  COM_CLOSE(rt, port);
  int result = 0;
  rt.channel.reply_checksum = GETCFGVALUE(rt, "REPLY_CHECKSUM").text != "NO";
  if (!COM_OPEN(rt, port, 1000, 1000)) {
    result = 1;
  } else if (!COM_INIT(rt, port, rt.PREDKOSC, "E", 7, 2)) {
    result = 2;
  } else {
    COM_FLUSH(rt, port);
    COM_HARD(rt, port, true, false);
  }
  c.Inkey(0.01);  // a key waiting now is taken
  return result;
}

bool WAITPERIOD(LinkContext& rt, int hundredths) {
  const int64_t now = MsOfDay(rt.clock.Now());
  rt.channel.period_start = now / 1000.0;
  rt.channel.period_end = (now + int64_t{hundredths} * 10) / 1000.0;
  return true;
}

bool WAITPERIOD(LinkContext& rt) {
  return NowInPeriodMs(rt) < ToMs(rt.channel.period_end);
}

std::string MILLISEC(LinkContext& rt, int ms) {
  rt.clock.SleepMs(ms);
  return "";
}

}  // namespace stacja
