#ifndef STACJA_TABLES_TWORZ_H_
#define STACJA_TABLES_TWORZ_H_

#include <string>
#include <vector>

#include "tables/context.h"
#include "engine/dbf_table.h"

namespace stacja {

// Two-digit text of a number: "01"-"09", "10"-"99"; "00" for 0 and for
// numbers above 99.
std::string STR2(int n);

// The field-spec string of a table: the path, then per field its name
// blank-filled to 10, type, length and decimals right-aligned in 3, all
// joined by commas.
std::string FieldSpecString(const std::string& path,
                            const std::vector<FieldSpec>& fields);

// Parses a field-spec string into its path and fields. False when it names
// no field or a field has fewer than four items.
bool ParseFieldSpec(const std::string& spec, std::string* path,
                    std::vector<FieldSpec>* fields);

// Creates (replacing) the table a field-spec string describes, through the
// scratch structure table "strukt" + STR2(station) in the working
// directory. False only when the scratch table cannot be opened; then
// "Plik strukt.dbf niedostepny" is shown for a second. A table created in a
// directory "\DOWOD..." (but not "ROB\DOWOD...") is entered in DOWOD.LOG
// with the routines that asked for it.
bool TWORZ(TableContext& rt, const std::string& spec, bool replace, int station,
           const std::string& callers);

// Appends to the text file target up to max non-blank lines of source, each
// followed by CR LF. Nothing happens when either file cannot be opened.
void FDOKLEJ(const std::string& target, const std::string& source, int max);

// The station's tables.
const std::vector<FieldSpec>& ParLayout();
const std::vector<FieldSpec>& DystrLayout();
const std::vector<FieldSpec>& PaliwoLayout();
const std::vector<FieldSpec>& CdowLayout();

// "NAME(line)" of a routine and a line in it, for the creation log.
std::string WhereAt(const char* function, int line);
// "NAME(line)" of where the caller stands. A macro, as __func__ and
// __LINE__ must be taken at the call (std::source_location is not there
// for every compiler the program is built with).
#define STACJA_WHERE() ::stacja::WhereAt(__func__, __LINE__)

// callers: the routines that asked for the table, newest first
// (STACJA_WHERE() of each), for the creation log.
bool TWORZ_PAR(TableContext& rt, const std::string& callers);
bool TWORZ_DYSTR(TableContext& rt, const std::string& path,
                 const std::string& callers);
bool TWORZ_PALIWO(TableContext& rt, const std::string& path,
                  const std::string& callers);
bool TWORZ_CDOW(TableContext& rt, const std::string& path,
                const std::string& callers);

}  // namespace stacja

#endif  // STACJA_TABLES_TWORZ_H_
