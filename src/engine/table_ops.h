#ifndef STACJA_ENGINE_TABLE_OPS_H_
#define STACJA_ENGINE_TABLE_OPS_H_

#include <functional>
#include <string>
#include <vector>

#include "engine/work_area.h"
#include "platform/clock.h"
#include "platform/status.h"

namespace stacja {

// Copies the value of one field into another of the same name, converting
// between layouts: text is cut or blank-padded, numbers are written again
// with the target's width and decimals (blank when they do not fit), dates
// and logicals are taken as they are; other type changes leave the target
// blank.
std::string ConvertField(const FieldDesc& from, std::string_view bytes,
                         const FieldDesc& to);

// Appends to target (open, exclusive or shared) every visible row of the
// table at source_path for which cond holds (all when empty), fields
// matched by name: missing ones stay blank, extra ones are dropped.
Status AppendFrom(WorkArea& target, const std::string& source_path,
                  const std::function<bool(const WorkArea& row)>& cond = {});

// Copies every visible row of source, with all fields, to a new table at
// target_path (replaced when it exists). The source's pointer ends at its
// end.
Status CopyTo(WorkArea& source, const std::string& target_path,
              const LocalTime& today);

// Writes to target_path a table with the source's layout holding one row
// per value of key (rows taken in the source's order, which must keep equal
// keys together), the numeric fields named in sum_fields summed over the
// rows of that value and the other fields taken from the first of them.
Status Total(WorkArea& source, const std::function<std::string()>& key,
             const std::vector<std::string>& sum_fields,
             const std::string& target_path, const LocalTime& today);

}  // namespace stacja

#endif  // STACJA_ENGINE_TABLE_OPS_H_
