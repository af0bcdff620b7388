#include "monitor/poll_step.h"

#include "console/dialogs.h"
#include "tables/init_dbf.h"
#include "tables/net.h"
#include "link/commands.h"
#include "link/frames.h"
#include "monitor/dispenser_status.h"
#include "monitor/fuelling_record.h"
#include "tables/dispenser_row.h"

namespace stacja {

namespace {

void PresetRequest(Runtime& rt, int port, WorkArea& dystr) {
  const double amount = dystr.GetNumber("KWOTA");
  const std::string number = dystr.GetText("X_X");
  // The request is taken before it is carried out; without the lock it
  // stays and is carried out again next time.
  if (REC_LOCK(rt, 1)) {
    (void)dystr.ReplaceNumber("KWOTA", 0);
    (void)dystr.ReplaceText("X_X", " ");
    dystr.Unlock();
  }
  // An amount without a dispenser number is what the preset dialog leaves
  // in the row it preset: already sent, so only taken here.
  if (number == " ") return;

  const uint32_t polled = dystr.RecNo();
  bool found = dystr.Locate([&] { return dystr.GetText("DYSTRYBUTO") == number; });
  if (found) {
    // The commands go to the dispenser the request names.
    const std::string target = dystr.GetText("ADRES");
    STER_B0(rt, port, target);
    std::string reply = STER_D(rt, port, target, amount);
    MSG_OKNO(rt.console, Accepted(reply) ? "USTAWIONE" : "Jakis problem");
  } else {
    MSG_OKNO(rt.console, "Nie ma dystrybutora " + number);
  }
  dystr.GoTo(polled);
}

// A price download asked for by another program. The mark is taken first,
// under the row's lock, and the download starts only when it is gone from
// the file: a mark that cannot be cleared (the row held elsewhere, a write
// error) stays for a later pass instead of starting a download every pass.
// At most one download runs a pass: another row asking in the same pass
// keeps its mark for the next one (the forecourt is polled in between).
void PriceDownloadRequest(Runtime& rt, WorkArea& dystr) {
  MonitorState& m = rt.monitor;
  if (!rt.remote_price_download) return;  // nothing here can carry it out
  if (m.passes != 0 && m.price_download_pass == m.passes) return;
  if (!REC_LOCK(rt, 1)) return;
  dystr.Refresh();  // what the row holds under the lock
  if (dystr.GetText("X_X") != "W" || dystr.GetNumber("KWOTA") > 0) {
    dystr.Unlock();
    return;
  }
  const bool cleared = dystr.ReplaceText("X_X", " ").ok();
  dystr.Unlock();
  dystr.Refresh();
  if (!cleared || dystr.GetText("X_X") == "W") return;
  m.price_download_pass = m.passes;
  const uint32_t polled = dystr.RecNo();
  rt.remote_price_download(rt);
  rt.areas.Select(kAreaDystr).GoTo(polled);
}

void FuellingAlarm(Runtime& rt) {
  // Four bells and four short 3000 Hz tones of two clock ticks each.
  for (int i = 0; i < 4; ++i) rt.console.Bell();
  for (int i = 0; i < 4; ++i) {
    rt.console.Tone(3000, 110);
    rt.clock.SleepMs(110);
  }
}

}  // namespace

bool WellFormedStatus(const LinkContext& rt, const std::string& reply) {
  return ReadingOf(reply, 'A', 2, rt.channel.reply_checksum).has_value();
}

bool WIERSZ_W_PETLI(Runtime& rt, int port, const std::string& address) {
  const int remembered = rt.areas.selected();
  WorkArea& dystr = rt.areas.Select(kAreaDystr);
  dystr.Refresh();  // other programs write into the row between our visits

  // 1. The block mark.
  const std::string mark = dystr.GetText("B");
  if (mark == "B") {
    STER_B1(rt, port, address);
  } else if (mark == "U") {
    STER_B0(rt, port, address);
  }

  // 2. Requests other programs left in the row.
  if (dystr.FieldPos("KWOTA") > 0 && dystr.FieldPos("X_X") > 0) {
    dystr.Refresh();
    if (dystr.GetNumber("KWOTA") > 0) {
      PresetRequest(rt, port, dystr);
    } else if (dystr.GetText("X_X") == "W") {
      PriceDownloadRequest(rt, dystr);
    }
  }

  // 3. The status.
  const std::string reply = STER_AA(rt, port, address);
  dystr.Refresh();
  DispenserStatus status = DispenserStatus::Decode((reply + std::string(10, ' ')).substr(3, 2));

  // A lost or garbled reply is no news: the dispenser still holds its
  // fuelling and will report it whole. Only a dispenser silent for the
  // whole grace period has its open fuelling recorded.
  DispenserWatch& watch = rt.monitor.watch[address];
  bool silenced = false;
  if (WellFormedStatus(rt, reply)) {
    watch.silent_polls = 0;
    watch.silent_since_ms = -1;
  } else {
    const int64_t now = rt.clock.MonotonicMs();
    if (watch.silent_polls++ == 0) watch.silent_since_ms = now;
    bool grace_over = watch.silent_polls >= kSilentPollsForEnd &&
                      now - watch.silent_since_ms >= kSilentMsForEnd;
    if (!grace_over) {
      rt.areas.Select(remembered);
      return true;
    }
    status = DispenserStatus::Decode("  ");  // silent long enough: the fuelling has ended
    silenced = true;
  }

  // 4. The end of a fuelling.
  const bool open = dystr.GetNumber("LITRY") > 0;
  if (!open) ForgetSettledIntent(rt, address);
  if (!status.FuellingOrFinished()) {
    if (open) {
      if (!silenced) {
        // The dispenser shows its last fuelling until the next one is
        // released: its final litres, which the row may not hold yet (the
        // readings of the last passes were lost, or the program was not
        // running when the fuelling ended).
        const FuellingReading last = ReadFuelling(rt, port, address);
        dystr.Refresh();
        if (last.nozzle && *last.nozzle == dystr.GetText("NR_WEZA") && last.litres &&
            *last.litres >= dystr.GetNumber("LITRY")) {
          StoreFuelling(rt, last);
          dystr.Refresh();
        }
      }
      // Should a silent dispenser come back with this same fuelling, only
      // what it adds is recorded then.
      RecordFuellingOnce(rt, silenced);
    } else if (!silenced && (!watch.awaited_nozzle.empty() || watch.carried_litres > 0)) {
      // A fuelling still owed: released but never seen with litres (its
      // dispenser was silent, or the program down, for the whole of it), or
      // cut off by a long silence with only a part recorded. The idle
      // dispenser shows it as its last sale: on that nozzle, beyond what is
      // recorded. A reading lost now is no news: asked again next time.
      const bool awaited = !watch.awaited_nozzle.empty();
      const std::string& owed_nozzle = awaited ? watch.awaited_nozzle : watch.carried_nozzle;
      const double recorded = awaited ? 0 : watch.carried_litres;
      const FuellingReading last = ReadFuelling(rt, port, address);
      if (last.nozzle && last.litres) {
        if (*last.nozzle == owed_nozzle && *last.litres > recorded) {
          StoreFuelling(rt, last);
          dystr.Refresh();
          // (Not stored while another program holds the row: next time.)
          if (dystr.GetNumber("LITRY") > 0) RecordFuellingOnce(rt);
        } else {
          // Nothing fuelled, or not this fuelling any more: nothing owed.
          ClearFuelling(rt);
          AwaitFuelling(rt, address, "");
          CarryFuelling(rt, address, "", 0);
        }
      }
    } else {
      ClearFuelling(rt);
    }
  }

  // 5. Readings of a fuelling in progress or finished.
  const bool fuelling = status.state == DispenserState::kFuelling;
  if (WellFormedStatus(rt, reply) && status.FuellingOrFinished()) {
    if (fuelling && dystr.GetNumber("LITRY") == 0) FuellingAlarm(rt);
    const FuellingReading now = ReadFuelling(rt, port, address);
    dystr.Refresh();
    // Nozzle and litres are taken together or not at all: half a reading
    // could pair one fuelling's litres with another's nozzle.
    bool take = now.nozzle && now.litres;
    if (take) {
      if (dystr.GetNumber("LITRY") > 0 && (*now.nozzle != dystr.GetText("NR_WEZA") ||
                                           *now.litres < dystr.GetNumber("LITRY"))) {
        // Another fuelling than the row's: the row's one ended while nobody
        // saw the dispenser idle (the program was down, or its replies were
        // lost). It is recorded before the new readings take the row; if it
        // cannot be now, the row keeps it and the readings wait.
        take = RecordFuellingOnce(rt);
        dystr.Refresh();
      } else if (dystr.GetNumber("LITRY") == 0 && watch.carried_litres > 0 &&
                 (*now.nozzle != watch.carried_nozzle || *now.litres < watch.carried_litres)) {
        // Not the fuelling a silence cut off: that one is over.
        CarryFuelling(rt, address, "", 0);
      }
    }
    if (take) {
      StoreFuelling(rt, now);
      dystr.Refresh();
      if (dystr.GetNumber("LITRY") > 0) {
        AwaitFuelling(rt, address, "");  // the row follows it from here
      } else if (fuelling && *now.litres == 0) {
        // A lifted nozzle showing 0 litres, about to be released: noted
        // before the release, so that no moment is left where the program
        // could stop without it.
        AwaitFuelling(rt, address, *now.nozzle);
      }
    }
    if (fuelling && dystr.GetNumber("LITRY") == 0) STER_B0(rt, port, address);
  }
  rt.areas.Select(remembered);
  return true;
}

}  // namespace stacja
