// An index file made of the input: opened, walked from either end, sought
// with a few prefixes and checked whole. Damage must come back as a Status,
// never as a crash or an endless walk.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "engine/ntx_index.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static stacja::ScopedStationDir dir;  // the working directory, once
  static stacja::FakeClock clock;        // an index lock is never waited for
  {
    std::ofstream out("t.ntx", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::unique_ptr<stacja::NtxIndex> index;
  if (!stacja::NtxIndex::Open("t.ntx", &index, clock).ok()) return 0;

  using Entry = stacja::NtxIndex::Entry;
  Entry e;
  bool found = false;
  // Forward and back, bounded: a damaged tree may lead in circles.
  if (index->First(&e, &found).ok()) {
    for (int n = 0; found && n < 2000; ++n) {
      Entry next;
      if (!index->Next(e, &next, &found).ok()) break;
      if (found) e = next;
    }
  }
  if (index->Last(&e, &found).ok()) {
    for (int n = 0; found && n < 2000; ++n) {
      Entry prev;
      if (!index->Prev(e, &prev, &found).ok()) break;
      if (found) e = prev;
    }
  }
  for (const char* prefix : {"", "A", "ON", "PB95", "\xff"}) {
    bool any = false, matches = false;
    (void)index->Seek(prefix, &e, &any, &matches);
  }
  size_t entries = 0;
  (void)index->Check(1'000'000, &entries);
  return 0;
}
