// The pager's commands that ask on row 24: printing a range of lines,
// printing behind blank lines, and the copies.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/dialogs.h"
#include "console/form.h"
#include "engine/table_ops.h"
#include "monitor/runtime.h"
#include "platform/cp852.h"
#include "platform/file_names.h"
#include "platform/keys.h"
#include "screens/editor/editor.h"
#include "screens/print/print.h"
#include "screens/viewer/pager.h"
#include "screens/viewer/viewer.h"

namespace stacja {

namespace {

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Row 24 made ready for a prompt; puts the screen back when it ends.
class RowPrompt {
 public:
  explicit RowPrompt(Console& c) : c_(c), saved_(c.SaveRegion(23, 0, 24, 79)) {
    c_.SetColour("");
    c_.Clear(24, 0, 24, 79);
    c_.SetCursorVisible(true);
  }
  ~RowPrompt() {
    c_.SetCursorVisible(false);
    c_.SetColour("N/W");
    c_.RestoreRegion(saved_);
  }

 private:
  Console& c_;
  Region saved_;
};

}  // namespace

void Pager::PrintRange() {
  Console& c = rt_.console;
  std::string from(20, ' '), to(20, ' ');
  int end_key;
  {
    RowPrompt prompt(c);
    EntryForm form(c);
    c.Say(24, 0, "Druk od wiersza :");
    form.Get(24, 18, &from, "@!");
    c.Say(24, 42, "     do wiersza :");
    form.Get(24, 60, &to, "@!");
    end_key = form.Read();
  }
  from = Trim(from);
  to = Trim(to);
  if (end_key == key::kEsc || (from.empty() && to.empty())) return;
  if (DRUKOWAC(rt_)) {
    const std::string range = CZYT_TXT_(path_, from, to);
    FILETOPRINTER(rt_, path_, Trim(range.substr(0, 6)), Trim(range.substr(6)));
  }
  ForceRedraw();
  FILL_ARRAY(0);
}

void Pager::PrintBehindBlankLines() {
  Console& c = rt_.console;
  int blank_lines = 0;
  int end_key;
  {
    RowPrompt prompt(c);
    EntryForm form(c);
    c.Say(24, 0, "ILE zrobic pustych wierszy:");
    form.Get(24, 28, &blank_lines, "99");
    end_key = form.Read();
  }
  if (end_key != key::kEsc && DRUKOWAC(rt_)) {
    // The copy beside the report, named without its last character
    // ("odczyt2.prn" gives odczyt2.pr); it stays on disk.
    const std::string copy = path_.substr(0, path_.size() - 1);
    Status s = COPY_TXT(c, path_, copy, blank_lines);
    if (s.ok()) {
      FILETOPRINTER(rt_, copy);
    } else {
      ShowWriteError(c, copy, s);
    }
  }
  ForceRedraw();
  FILL_ARRAY(0);
}

void Pager::Copy(int k) {
  Console& c = rt_.console;
  std::string name = last_output_name_;
  name.resize(50, ' ');
  int end_key = k;
  {
    RowPrompt prompt(c);
    if (k == key::kAltW) {
      name = CopyNameOf(name_);
    } else {
      EntryForm form(c);
      if (k == key::kAltT) {
        c.Say(24, 0, "Skopiowac do pliku TXT:");
        form.Get(24, 24, &name, "@!");
      } else {
        c.Say(24, 0, "Kopiowac do pliku DBF:");
        form.Get(24, 23, &name, "@!");
      }
      end_key = form.Read();
    }
  }
  name = TrimRight(name);
  last_output_name_ = name;
  if (end_key != key::kEnter && name.empty()) {
    MSG_OKNO(c, "Nie kopiuje (brak Enter)");
    return;
  }
  if (name.empty()) {
    MSG_OKNO(c, "Nie kopiuje (nie podano pliku)");
    return;
  }
  // Only a plain name: a typed "../qvk_par" or "/etc/x" writes nowhere.
  if (!IsPlainFileName(Trim(name))) {
    MSG_OKNO(c, "Nie kopiuje (zla nazwa pliku)");
    return;
  }
  if (k == key::kAltB) {
    CopyTable(Trim(name));
    return;
  }
  ::mkdir(FsName("TXT").c_str(), 0777);
  std::string target = "TXT\\" + name;
  if (Cp852Upper(name).find(".TXT") == std::string::npos) target += ".TXT";
  const std::string path = FsName(target);
  ::unlink(path.c_str());
  Status s = KOP_TXT(path_, path);
  if (!s.ok()) {
    ShowWriteError(c, target, s);
    return;
  }
  if (k == key::kAltW) {
    MEDIT(rt_, target);
    c.SetColour("N/W");
    c.SetCursorVisible(false);
  } else {
    MSG_OKNO(c, "Skopiowano do " + target, 10);
  }
}

void Pager::CopyTable(const std::string& name) {
  Console& c = rt_.console;
  const std::string target = FsName(WithExtension(name, ".dbf"));
  // A table of the station (qvk_par, pal, ...) is never replaced.
  if (FileExistsAnyCase(target)) {
    MSG_OKNO(c, "Nie kopiuje (plik istnieje)");
    return;
  }
  WorkAreas& areas = rt_.areas;
  const int selected = areas.selected();
  WorkArea& area = areas.Select(caller_area_);
  if (!area.Used()) {
    areas.Select(selected);
    MSG_OKNO(c, "Brak bazy", StayOpen{});
    return;
  }
  const uint32_t recno = area.RecNo();
  // Written under a temporary name, then renamed into place (never over a
  // file that appeared meanwhile).
  const std::string temp = target + ".tmp";
  Status s = CopyTo(area, temp, rt_.clock.Now());
  area.GoTo(recno);
  if (s.ok() && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(),
                            RENAME_NOREPLACE) != 0) {
    s = Status::FromErrno(errno, target);
  }
  if (s.ok()) s = area.Commit();
  areas.Select(selected);
  if (!s.ok()) {
    ::unlink(temp.c_str());
    ShowWriteError(c, name, s);
    return;
  }
  MSG_OKNO(c, "Skopiowano do " + name);
}

}  // namespace stacja
