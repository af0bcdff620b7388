#include "tables/stock_prices.h"

#include <cctype>
#include <cmath>

#include "platform/file_names.h"
#include "tables/init_dbf.h"
#include "tables/net.h"

namespace stacja {

namespace {

// The largest price CENA2 (N6.2) holds.
constexpr double kLargestPrice = 999.99;

// Closes a work area when it goes.
class ClosedOnExit {
 public:
  explicit ClosedOnExit(WorkArea& area) : area_(area) {}
  ~ClosedOnExit() { area_.Close(); }
  ClosedOnExit(const ClosedOnExit&) = delete;
  ClosedOnExit& operator=(const ClosedOnExit&) = delete;

 private:
  WorkArea& area_;
};

// BMR of the company file's first row; "" when there is none.
std::string ReadBmr(TableContext& rt) {
  const std::string firma = FindFileNoCase("", "firma.dbf");
  if (firma.empty()) return "";
  WorkArea& area = rt.areas.Select(kAreaFirma);
  ClosedOnExit closed(area);
  if (!area.Use(firma, "firma", false, FileNaming::kAsFound).ok()) return "";
  if (area.FieldPos("BMR") == 0) return "";
  return area.GetText("BMR");
}

std::string Skipped(const std::string& fuel, const std::string& why) {
  return fuel + " - " + why;
}

}  // namespace

std::string StockDirectory(const std::string& bmr) {
  auto digit = [&bmr](size_t i) { return std::isdigit(static_cast<unsigned char>(bmr[i])) != 0; };
  if (bmr.size() < 5 || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return "";
  return bmr.substr(3, 2) + "/" + bmr.substr(0, 2);
}

bool AKT_CEN(TableContext& rt, std::vector<std::string>* skipped) {
  CallersArea callers(rt.areas);
  bool result = false;

  const std::string dir = StockDirectory(ReadBmr(rt));
  if (dir.empty()) return false;
  const std::string table = FindFileNoCase(dir, "as.dbf");
  const std::string index = FindFileNoCase(dir, "as.ntx");
  if (table.empty() || index.empty()) return false;

  WorkArea& as = rt.areas.Select(kAreaAs);
  ClosedOnExit closed(as);
  if (!as.Use(table, "as", false, FileNaming::kAsFound).ok()) return false;
  if (!as.SetIndex(index, IndexCheck::kTail, FileNaming::kAsFound).ok()) return false;
  if (as.FieldPos("MAG") == 0 || as.FieldPos("INDEKS") == 0 || as.FieldPos("CENA2") == 0) {
    return false;
  }

  WorkArea& paliwo = rt.areas.Select(kAreaPaliwo);
  if (!paliwo.Used()) return false;
  for (paliwo.GoTop(); !paliwo.Eof(); paliwo.Skip(1)) {
    const std::string mag = paliwo.GetText("MAG");
    const std::string indeks = paliwo.GetText("INDEKS");
    const std::string fuel = paliwo.GetTrimmed("PALIWO");
    // A fuel without a stock index has no stock row.
    if (indeks.find_first_not_of(' ') == std::string::npos) continue;
    if (!as.Seek(mag + indeks)) continue;
    const double price = as.GetNumber("CENA2");
    if (price <= 0) continue;
    if (as.GetText("MAG") != mag || as.GetText("INDEKS") != indeks) {
      // The index led elsewhere: the other program has not kept it up.
      if (skipped) skipped->push_back(Skipped(fuel, "indeks kartoteki nieaktualny"));
      continue;
    }
    if (std::round(price * 100) / 100 > kLargestPrice) {
      if (skipped) skipped->push_back(Skipped(fuel, "cena z kartoteki za duza"));
      continue;
    }
    rt.areas.Select(kAreaPaliwo);
    if (!REC_LOCK(rt, 1)) {
      if (skipped) skipped->push_back(Skipped(fuel, "wiersz paliwa zajety"));
      continue;
    }
    const bool written = paliwo.ReplaceNumber("CENA2", price).ok();
    paliwo.Unlock();
    if (written) {
      result = true;
    } else if (skipped) {
      skipped->push_back(Skipped(fuel, "blad zapisu"));
    }
  }
  return result;
}

}  // namespace stacja
