// A table file made of the input: opened as the program opens a shared
// table, every row walked both ways with every field read by its type, then
// one row appended (the append re-reads the header and the file's size).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "engine/work_area.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/temp_dir.h"

namespace {

void ReadFields(stacja::WorkArea& area) {
  for (int pos = 1; pos <= area.FCount(); ++pos) {
    const std::string name = area.FieldName(pos);
    const stacja::FieldDesc* f = area.Field(name);
    if (f == nullptr) continue;
    switch (f->type) {
      case 'N': (void)area.GetNumber(name); break;
      case 'D': (void)area.GetDate(name); break;
      case 'L': (void)area.GetLogical(name); break;
      default: (void)area.GetTrimmed(name); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static stacja::ScopedStationDir dir;  // the working directory, once
  static stacja::FakeClock clock;
  {
    std::ofstream out("t.dbf", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  stacja::WorkArea area(1, clock);
  if (!area.Use("t", "t", /*exclusive=*/false).ok()) return 0;
  int rows = 0;
  for (area.GoTop(); !area.Eof() && rows < 10000; area.Skip(1), ++rows) ReadFields(area);
  rows = 0;
  for (area.GoBottom(); !area.Bof() && rows < 10000; area.Skip(-1), ++rows) ReadFields(area);
  (void)area.LastRec();
  if (area.Append().ok()) {
    ReadFields(area);
    area.Unlock();
  }
  area.Close();
  return 0;
}
