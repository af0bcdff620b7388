#include "link/commands.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/number_text.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/channel.h"
#include "link/frames.h"
#include "tables/dispenser_row.h"

namespace stacja {

namespace {

constexpr int kPeriod = 100;  // 1.00 s for every dispenser command

std::string Padded(std::string reply, size_t n) {
  if (reply.size() < n + 10) reply.append(n, ' ');
  return reply;
}

// Characters from position pos (1-based) of a reply padded with blanks.
std::string At(const std::string& padded, size_t pos, size_t len) {
  return padded.substr(pos - 1, len);
}

// Selects the dispenser table for a write and comes back to the caller's
// area afterwards.
class DispenserRow {
 public:
  explicit DispenserRow(LinkContext& rt) : rt_(rt), remembered_(rt.areas.selected()) {
    area_ = &rt.areas.Select(kAreaDystr);
  }
  ~DispenserRow() { rt_.areas.Select(remembered_); }

  WorkArea& area() { return *area_; }
  bool Has(std::string_view field) const { return area_->Used() && area_->FieldPos(field) > 0; }
  // Runs write under the row lock; false when the lock was not had.
  bool Write(const std::function<void(WorkArea&)>& write) {
    if (!area_->Used() || area_->Eof()) return false;
    if (!REC_LOCK(rt_, 1)) return false;
    write(*area_);
    area_->Unlock();
    return true;
  }

 private:
  LinkContext& rt_;
  int remembered_;
  WorkArea* area_;
};

}  // namespace

std::string QVKENA(double value, int width) {
  std::string s = FormatNumber(value, width, 2);
  std::string out;
  for (char ch : s) {
    if (ch == '.') continue;
    out += ch == ' ' ? '0' : ch;
  }
  return out.find('*') != std::string::npos ? std::string(width, '*') : out;
}

namespace {

// The leading decimal number of text (blanks before it skipped; 0 when
// there is none): an optional sign, digits, an optional point and digits.
double LeadingNumber(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  std::string number;
  if (text[i] == '-' || text[i] == '+') number += text[i++];
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      digits = true;
      number += ch;
    } else if (ch == '.' && !point) {
      point = true;
      number += ch;
    } else {
      break;
    }
  }
  return digits ? std::strtod(number.c_str(), nullptr) : 0;
}

double HundredthsNumber(std::string_view digits) {
  if (digits.find_first_not_of(' ') == std::string_view::npos) return 0;
  size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  double n = LeadingNumber(digits.substr(i)) / 100.0;
  return std::round(n * 100.0) / 100.0;
}

}  // namespace

double LITROW(std::string_view digits) { return HundredthsNumber(digits); }
double WARTOSCL(std::string_view digits) { return HundredthsNumber(digits); }

std::string STER_AA(LinkContext& rt, int port, std::string_view address) {
  std::string reply = Exchange(rt, port, address, kFrameAA, kPeriod, true);
  std::string code = At(Padded(reply, 10), 4, 2);
  // The sales program shows STATUS: only text goes there. Control bytes
  // of a garbled or silent line (NUL, STX, ESC) become the no-signal mark,
  // which is no state code (the panel shows the row white).
  for (char ch : code) {
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) {
      code = kNoSignalStatus;
      break;
    }
  }
  DispenserRow row(rt);
  if (row.Has("STATUS")) row.Write([&](WorkArea& a) { (void)a.ReplaceText("STATUS", code); });
  return reply;
}

std::optional<std::string> ReadingOf(std::string_view reply, char letter, size_t digits,
                                     bool check_sum) {
  // STX "0" letter digits checksum ETX; bytes after ETX do not matter.
  if (reply.size() < 6 + digits || reply[0] != kStx || reply[1] != '0' || reply[2] != letter ||
      reply[5 + digits] != kEtx) {
    return std::nullopt;
  }
  const std::string_view data = reply.substr(3, digits);
  for (char ch : data) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  if (check_sum && reply.substr(3 + digits, 2) != CHECKSUM(reply.substr(1, 2 + digits))) {
    return std::nullopt;
  }
  return std::string(data);
}

FuellingReading ReadFuelling(LinkContext& rt, int port, std::string_view address) {
  FuellingReading r;
  r.nozzle = ReadingOf(Exchange(rt, port, address, kFrameAI, kPeriod, true), 'I', 1, rt.channel.reply_checksum);
  if (auto d = ReadingOf(Exchange(rt, port, address, kFrameAC, kPeriod, true), 'C', 6, rt.channel.reply_checksum)) {
    r.litres = LITROW(*d);
  }
  if (auto d = ReadingOf(Exchange(rt, port, address, kFrameAD, kPeriod, true), 'D', 6, rt.channel.reply_checksum)) {
    r.value = WARTOSCL(*d);
  }
  return r;
}

namespace {

void StoreNozzle(LinkContext& rt, const std::string& nozzle) {
  DispenserRow row(rt);
  if (!row.Has("NR_WEZA")) return;
  row.Write([&](WorkArea& a) {
    (void)a.ReplaceText("NR_WEZA", nozzle);
    (void)a.ReplaceText("WAZ", "");
    (void)a.ReplaceText("MAG", "");
    (void)a.ReplaceText("INDEKS", "");
    const std::string field = "WAZ" + nozzle;
    if (nozzle[0] < '1' || nozzle[0] > '9' || a.FieldPos(field) == 0) return;
    const std::string fuel = a.GetText(field);
    (void)a.ReplaceText("WAZ", fuel);
    WorkArea& paliwo = rt.areas.Select(kAreaPaliwo);
    if (paliwo.Used() && paliwo.Seek(fuel)) {
      (void)a.ReplaceText("MAG", paliwo.GetText("MAG"));
      (void)a.ReplaceText("INDEKS", paliwo.GetText("INDEKS"));
    }
    rt.areas.Select(kAreaDystr);
  });
}

void StoreNumber(LinkContext& rt, const char* field, double value) {
  DispenserRow row(rt);
  if (row.Has(field)) row.Write([&](WorkArea& a) { (void)a.ReplaceNumber(field, value); });
}

}  // namespace

void StoreFuelling(LinkContext& rt, const FuellingReading& r) {
  if (r.nozzle) StoreNozzle(rt, *r.nozzle);
  if (r.litres) StoreNumber(rt, "LITRY", *r.litres);
  if (r.value) StoreNumber(rt, "WARTOSC", *r.value);
}

// A reply that is not a well-formed reading (refused, lost, garbled) leaves
// the row as it was: the dispenser still holds its fuelling and reports it
// whole at the next poll, whereas blanks stored now would read as a
// fuelling of nothing.
std::string STER_AI(LinkContext& rt, int port, std::string_view address) {
  std::string reply = Exchange(rt, port, address, kFrameAI, kPeriod, true);
  if (auto nozzle = ReadingOf(reply, 'I', 1, rt.channel.reply_checksum)) StoreNozzle(rt, *nozzle);
  return At(Padded(reply, 10), 4, 1);
}

bool STER_AC(LinkContext& rt, int port, std::string_view address) {
  std::string reply = Exchange(rt, port, address, kFrameAC, kPeriod, true);
  if (auto d = ReadingOf(reply, 'C', 6, rt.channel.reply_checksum)) StoreNumber(rt, "LITRY", LITROW(*d));
  return true;
}

bool STER_AD(LinkContext& rt, int port, std::string_view address) {
  std::string reply = Exchange(rt, port, address, kFrameAD, kPeriod, true);
  if (auto d = ReadingOf(reply, 'D', 6, rt.channel.reply_checksum)) StoreNumber(rt, "WARTOSC", WARTOSCL(*d));
  return true;
}

bool STER_B0(LinkContext& rt, int port, std::string_view address) {
  Exchange(rt, port, address, kFrameB0, kPeriod, false);
  DispenserRow row(rt);
  if (!row.Has("B")) return true;
  WorkArea& a = row.area();
  if (a.GetNumber("LITRY") > 0) {
    // The fuelling in the row stays there: a dispenser released in the
    // middle of it goes on with it, one released when it was finished
    // reports it over at the next poll, and the poll step records it then
    // (once, and with the litres the dispenser shows last). Only the block
    // mark goes.
    if (a.GetText("B") != " ") row.Write([](WorkArea& w) { (void)w.ReplaceText("B", ""); });
  } else {
    ClearFuelling(rt, /*keep_release_request=*/false);
  }
  return true;
}

bool STER_B1(LinkContext& rt, int port, std::string_view address) {
  Exchange(rt, port, address, kFrameB1, kPeriod, false);
  DispenserRow row(rt);
  if (row.Has("B")) row.Write([](WorkArea& a) { (void)a.ReplaceText("B", "B"); });
  return true;
}

std::string STER_I(LinkContext& rt, int port, std::string_view address, int nozzle) {
  return Exchange(rt, port, address, Frame("I" + std::to_string(nozzle % 10), kEtb), kPeriod,
                  false);
}

std::string STER_E(LinkContext& rt, int port, std::string_view address, int nozzle, double price) {
  // Four digits carry 0.00-99.99; anything else is not sent at all (the
  // dispenser would take asterisks or a cut-off price for a price).
  const std::string digits = QVKENA(price, 5);
  if (price < 0 || digits.find('*') != std::string::npos) return "";
  std::string r = STER_I(rt, port, address, nozzle);
  if (!Accepted(r)) return r;
  // The price follows its nozzle selection directly: no address byte, no
  // pause.
  std::string frame = Frame("E" + digits, kEtx);
  COM_SEND(rt, port, frame);
  WAITPERIOD(rt, kPeriod);
  std::string reply = CollectReply(rt, port);
  COM_SEND(rt, port, std::string(1, kAck));
  return reply;
}

std::string STER_D(LinkContext& rt, int port, std::string_view address, double amount) {
  std::string reply =
      Exchange(rt, port, address, Frame("D" + QVKENA(amount, 7), kEtx), kPeriod, false);
  DispenserRow row(rt);
  if (row.Has("KWOTA")) row.Write([&](WorkArea& a) { (void)a.ReplaceNumber("KWOTA", amount); });
  return reply;
}

}  // namespace stacja
