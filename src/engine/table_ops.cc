#include "engine/table_ops.h"

#include <cstdlib>

#include "platform/number_text.h"
#include "platform/file_names.h"

namespace stacja {

std::string ConvertField(const FieldDesc& from, std::string_view bytes,
                         const FieldDesc& to) {
  std::string out(to.length, ' ');
  if (from.type == to.type && from.type != 'N') {
    std::string v(bytes.substr(0, to.length));
    out.replace(0, v.size(), v);
    return out;
  }
  if (from.type == 'N' && to.type == 'N') {
    std::string text(bytes);
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return out;
    double value = std::strtod(text.c_str() + i, nullptr);
    std::string formatted = FormatNumber(value, to.length, to.decimals);
    return formatted.find('*') == std::string::npos ? formatted : out;
  }
  return out;
}

namespace {

// For each field of the target, the source field of the same name.
std::vector<int> MatchFields(const DbfTable& source, const DbfTable& target) {
  std::vector<int> map;
  for (const FieldDesc& f : target.fields())
    map.push_back(source.FieldIndex(f.name));
  return map;
}

}  // namespace

Status AppendFrom(WorkArea& target, const std::string& source_path,
                  const std::function<bool(const WorkArea& row)>& cond) {
  if (!target.Used()) return Status::NotFound("no table to append to");
  // The source gets an area of its own, outside the program's numbered ones.
  WorkArea source(0, target.clock(), target.files());
  Status s = source.Use(source_path, "SOURCE", /*exclusive=*/false);
  if (!s.ok()) return s;
  DbfTable& to = *target.table();
  std::vector<int> map = MatchFields(*source.table(), to);
  for (source.GoTop(); !source.Eof(); source.Skip(1)) {
    if (cond && !cond(source)) continue;
    const std::string& rec = source.record();
    std::string image = to.BlankRecord();
    for (size_t k = 0; k < map.size(); ++k) {
      if (map[k] < 0) continue;
      const FieldDesc& sf = source.table()->fields()[map[k]];
      const FieldDesc& tf = to.fields()[k];
      image.replace(
          tf.offset, tf.length,
          ConvertField(sf, std::string_view(rec).substr(sf.offset, sf.length),
                       tf));
    }
    s = target.Append();
    if (s.ok()) s = target.ReplaceRecord(image);
    target.Unlock();
    if (!s.ok()) return s;
  }
  target.GoTop();
  return Status::Ok();
}

Status CopyTo(WorkArea& source, const std::string& target_path,
              const LocalTime& today) {
  if (!source.Used()) return Status::NotFound("no table to copy");
  std::vector<FieldSpec> fields(source.table()->fields().begin(),
                                source.table()->fields().end());
  const std::string path = FsName(WithExtension(target_path, ".dbf"));
  Status s = DbfTable::Create(path, fields, today, source.files());
  if (!s.ok()) return s;
  std::unique_ptr<DbfTable> to;
  s = DbfTable::Open(path, DbfTable::Mode::kExclusive, &to, source.files());
  if (!s.ok()) return s;
  for (source.GoTop(); !source.Eof(); source.Skip(1)) {
    uint32_t recno = 0;
    s = to->Append(source.record(), today, &recno);
    if (!s.ok()) return s;
  }
  return to->Commit();
}

Status Total(WorkArea& source, const std::function<std::string()>& key,
             const std::vector<std::string>& sum_fields,
             const std::string& target_path, const LocalTime& today) {
  if (!source.Used()) return Status::NotFound("no table to total");
  const DbfTable& from = *source.table();
  std::vector<FieldSpec> fields(from.fields().begin(), from.fields().end());
  const std::string path = FsName(WithExtension(target_path, ".dbf"));
  Status s = DbfTable::Create(path, fields, today, source.files());
  if (!s.ok()) return s;
  std::unique_ptr<DbfTable> to;
  s = DbfTable::Open(path, DbfTable::Mode::kExclusive, &to, source.files());
  if (!s.ok()) return s;

  std::vector<int> summed;
  for (const std::string& name : sum_fields) {
    int i = from.FieldIndex(name);
    if (i >= 0 && from.fields()[i].type == 'N') summed.push_back(i);
  }
  std::string group_key, image;
  std::vector<double> sums(summed.size());
  bool open_group = false;
  auto flush = [&]() -> Status {
    if (!open_group) return Status::Ok();
    for (size_t k = 0; k < summed.size(); ++k) {
      const FieldDesc& f = from.fields()[summed[k]];
      std::string text = FormatNumber(sums[k], f.length, f.decimals);
      if (text.find('*') != std::string::npos) {
        return Status::IoError(f.name + ": the total does not fit");
      }
      image.replace(f.offset, f.length, text);
    }
    uint32_t recno = 0;
    return to->Append(image, today, &recno);
  };
  for (source.GoTop(); !source.Eof(); source.Skip(1)) {
    std::string k = key();
    if (!open_group || k != group_key) {
      s = flush();
      if (!s.ok()) return s;
      group_key = k;
      image = source.record();
      image[0] = ' ';
      std::fill(sums.begin(), sums.end(), 0.0);
      open_group = true;
    }
    for (size_t i = 0; i < summed.size(); ++i) {
      sums[i] += source.GetNumber(from.fields()[summed[i]].name);
    }
  }
  s = flush();
  if (!s.ok()) return s;
  return to->Commit();
}

}  // namespace stacja
