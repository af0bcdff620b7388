// Writes the seed files of the fuzz targets with the engine itself: small
// valid tables, indexes, vat.ini files and dispenser replies.
//   fuzz_make_corpus fuzz/corpus

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/dbf_table.h"
#include "engine/ntx_index.h"
#include "engine/work_area.h"
#include "link/frames.h"
#include "platform/fake/fake_clock.h"
#include "tables/tworz.h"

namespace fs = std::filesystem;
using stacja::FieldSpec;

namespace {

constexpr stacja::LocalTime kDay{2026, 6, 15, 10, 0, 0, 0};

void Check(const stacja::Status& s, const std::string& what) {
  if (!s.ok()) {
    std::cerr << what << ": " << s.ToString() << "\n";
    std::exit(1);
  }
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct Row {
  std::vector<std::string> texts;  // one per field, in field order
  bool deleted = false;
};

void WriteTable(const fs::path& path, const std::vector<FieldSpec>& fields,
                const std::vector<Row>& rows) {
  stacja::FakeClock clock(kDay);
  Check(stacja::DbfTable::Create(path, fields, kDay), path);
  stacja::WorkArea area(1, clock);
  Check(area.Use(path, "t", /*exclusive=*/true), path);
  for (const Row& row : rows) {
    Check(area.Append(), path);
    for (size_t i = 0; i < row.texts.size(); ++i) {
      const FieldSpec& f = fields[i];
      if (f.type == 'N') {
        Check(area.ReplaceNumber(f.name, std::stod(row.texts[i])), f.name);
      } else if (f.type == 'D') {
        Check(area.ReplaceDate(f.name, row.texts[i]), f.name);
      } else if (f.type == 'L') {
        Check(area.ReplaceLogical(f.name, row.texts[i] == "T"), f.name);
      } else {
        Check(area.ReplaceText(f.name, row.texts[i]), f.name);
      }
    }
    if (row.deleted) Check(area.Delete(), path);
    area.Unlock();
  }
  area.Close();
}

void WriteIndex(const fs::path& path, int key_size, int count) {
  std::vector<stacja::NtxIndex::Entry> entries;
  for (int i = 1; i <= count; ++i) {
    std::string key = "K" + std::to_string(1000 + i * 7 % count);
    key.resize(key_size, ' ');
    entries.push_back({key, static_cast<uint32_t>(i)});
  }
  std::sort(entries.begin(), entries.end());
  std::unique_ptr<stacja::NtxIndex> index;
  stacja::FakeClock clock;
  Check(stacja::NtxIndex::Create(path, "KOD", key_size, 0, entries, &index, clock), path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_corpus CORPUS_DIR\n";
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* d : {"dbf", "ntx", "vat_ini", "reply"}) fs::create_directories(root / d);

  WriteTable(root / "dbf" / "cdow.dbf", stacja::CdowLayout(),
             {{{"a", "1", "2", "PB95", "1", "00000001", "12.34", "20260615", "10:00:00"}},
              {{"b", "2", "1", "ON", "2", "00000002", "40.00", "20260614"}, true}});
  WriteTable(root / "dbf" / "mixed.dbf",
             {{"KOD", 'C', 4, 0}, {"CENA", 'N', 6, 2}, {"DATA", 'D', 8, 0}, {"JEST", 'L', 1, 0}},
             {{{"PB95", "6.49", "20260101", "T"}}, {{"ON", "-1.5", "19991231", "F"}}});
  WriteTable(root / "dbf" / "empty.dbf", stacja::DystrLayout(), {});

  WriteIndex(root / "ntx" / "small.ntx", 8, 5);
  WriteIndex(root / "ntx" / "levels.ntx", 4, 200);
  WriteIndex(root / "ntx" / "empty.ntx", 10, 0);

  WriteBytes(root / "vat_ini" / "system.ini",
             "[System]\r\nSerProxy=YES\r\nCom1IpAddr=127.0.0.1\r\nCom1IpPort=5001\r\n");
  WriteBytes(root / "vat_ini" / "computer.ini",
             "; stacja\r\n[STACJA1]\r\nCom1Device=/dev/ttyUSB0\r\nPrinterName=\r\n"
             "com2ipport = 7\r\n[System]\r\nPrinterName=LPT1\r\nPrinterType=EPSON\r\n");

  // The first byte: how many milliseconds apart the reply's bytes arrive.
  using stacja::Frame;
  WriteBytes(root / "reply" / "litres", std::string(1, '\0') + Frame("C001234", stacja::kEtx));
  WriteBytes(root / "reply" / "value", std::string(1, '\1') + Frame("D012345", stacja::kEtx));
  WriteBytes(root / "reply" / "nozzle", std::string(1, '\0') + Frame("I2", stacja::kEtx));
  WriteBytes(root / "reply" / "ack", std::string(1, '\0') + stacja::kAck);
  WriteBytes(root / "reply" / "silent", std::string(5, '\0'));
  return 0;
}
