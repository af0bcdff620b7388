#ifndef STACJA_LINK_COMMANDS_H_
#define STACJA_LINK_COMMANDS_H_

#include <optional>
#include <string>
#include <string_view>

#include "link/context.h"

namespace stacja {

// The dispenser commands. Each carries out its exchange on the bus and
// writes what it learned into the current row of the dispenser table
// (work area 201) under REC_LOCK(1); a write whose lock is not had is
// skipped. The caller's selected work area is selected again on return.

// AI, AC and AD store only a well-formed reading (see ReadingOf).

// Status: stores reply characters 4-5 in STATUS; returns the reply.
std::string STER_AA(LinkContext& rt, int port, std::string_view address);
// Active nozzle: NR_WEZA, and WAZ, MAG, INDEKS of its fuel; returns the
// nozzle character.
std::string STER_AI(LinkContext& rt, int port, std::string_view address);
// Litres of the current fuelling into LITRY.
bool STER_AC(LinkContext& rt, int port, std::string_view address);
// Value of the current fuelling into WARTOSC.
bool STER_AD(LinkContext& rt, int port, std::string_view address);
// Release: clears the block mark; a row without a fuelling (LITRY 0) is
// cleared whole, a fuelling in the row is left for the poll step.
bool STER_B0(LinkContext& rt, int port, std::string_view address);
// Block: B := "B".
bool STER_B1(LinkContext& rt, int port, std::string_view address);
// Selects a nozzle; returns the reply (ACK when accepted).
std::string STER_I(LinkContext& rt, int port, std::string_view address, int nozzle);
// Unit price of one nozzle; returns the price frame's reply, or the
// selection's when that was refused. A price the four digits cannot carry
// (100.00 or more, or below 0) sends nothing and returns "".
std::string STER_E(LinkContext& rt, int port, std::string_view address, int nozzle, double price);
// Preset amount; KWOTA := amount whatever the reply; returns the reply.
std::string STER_D(LinkContext& rt, int port, std::string_view address, double amount);

// The data of a reading reply: STX, "0", letter, digits, the checksum of
// "0" + letter + digits, ETX. nullopt for anything else (refused, lost,
// garbled, cut short).
// check_sum false takes the data without its checksum (vat.ini
// ReplyChecksum=NO, for dispensers that frame their replies otherwise).
std::optional<std::string> ReadingOf(std::string_view reply, char letter, size_t digits,
                                     bool check_sum = true);

// What STER_AA stores in STATUS when the reply's code is not two printable
// characters.
inline constexpr const char* kNoSignalStatus = "--";

// What AI, AC and AD read, each only when well formed.
struct FuellingReading {
  std::optional<std::string> nozzle;
  std::optional<double> litres;
  std::optional<double> value;
};
// The three exchanges of AI, AC and AD, nothing stored.
FuellingReading ReadFuelling(LinkContext& rt, int port, std::string_view address);
// Stores what r holds into the current dispenser row as STER_AI, STER_AC
// and STER_AD do.
void StoreFuelling(LinkContext& rt, const FuellingReading& r);

// value with two decimals right-aligned in width characters, blanks as
// "0", the point dropped (width asterisks when it does not fit).
std::string QVKENA(double value, int width);
// Six digits in hundredths as a number.
double LITROW(std::string_view digits);
double WARTOSCL(std::string_view digits);

}  // namespace stacja

#endif  // STACJA_LINK_COMMANDS_H_
