/*
 * Checks the class library's formatting, conversion, path and date helpers, component ownership,
 * form scaling, string lists and streams. Each test builds its own objects, and those that need
 * files write them in a scratch directory of their own, so no test relies on another having run.
 * Component tests use a probe class that writes its destruction, loading and lost references to a
 * log; comparing that log with an expected list pins down the order of events as well as their
 * result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "classlib/Classes.h"
#include "classlib/Forms.h"
#include "classlib/Streams.h"
#include "classlib/Strings.h"
#include "support/test_support.h"

namespace {

// ---- Format

TEST(Format, Table) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
  };
  // Precision pads with zeros first, then width pads with blanks: 255 under "%6.4x" becomes
  // "00FF", then "  00FF". A minus sign is not counted as a digit, so -5 under "%.2d" is "-05".
  // Note that -1 is cut to 32 bits by "%u" but shows all 64 by "%.1x". Arguments left over are
  // ignored.
  const Case cases[] = {
      {"Please insert disk #%d", {3}, "Please insert disk #3"},
      {"Key: %s Ident: %s Value %s", {"k", "i", "v"}, "Key: k Ident: i Value v"},
      {"100%%", {}, "100%"},
      {"[%5d][%-5d]", {42, 42}, "[   42][42   ]"},
      {"[%.2s]", {"abcdef"}, "[ab]"},
      {"%x/%u", {255, -1}, "FF/4294967295"},
      {"%.4d %.2d %.3u [%6.4x] %.1x", {7, -5, 5, 255, -1}, "0007 -05 005 [  00FF] FFFFFFFFFFFFFFFF"},
      {"%d", {-2147483648LL}, "-2147483648"},
      {"no placeholders", {"extra"}, "no placeholders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string out = Format(c.format, c.args);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(Format, MismatchRaisesConvertError) {
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {7}), EConvertError);
  // Too few arguments is an error, unlike too many, which the table above accepts.
  EXPECT_THROW(Format("%s and %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("trailing %", {}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
  EXPECT_EQ(Exception("%s", {"a"}).Message(), "a");
}

TEST(SysUtils, IntegersAndNames) {
  // Blanks are accepted before a number but not after it, and "$" introduces hexadecimal.
  EXPECT_EQ(StrToIntDef(" 12", -1), 12);
  EXPECT_EQ(StrToIntDef("12 ", -1), -1);
  EXPECT_EQ(StrToIntDef("$FF", -1), 255);
  // One past the largest 32-bit value gives the default, while the smallest, on the next line,
  // still converts.
  EXPECT_EQ(StrToIntDef("2147483648", -1), -1);
  EXPECT_EQ(StrToIntDef("-2147483648", 0), -2147483648LL);
  EXPECT_EQ(StrToIntDef("1x", -1), -1);
  EXPECT_THROW(StrToInt(""), EConvertError);
  EXPECT_EQ(ExtractFilePath("C:\\Dir\\File.txt"), "C:\\Dir\\");
  EXPECT_EQ(ExtractFileDir("C:\\Dir\\File.txt"), "C:\\Dir");
  // The root keeps its backslash, because "C:" alone would mean the current directory of that
  // drive.
  EXPECT_EQ(ExtractFileDir("C:\\File.txt"), "C:\\");
  EXPECT_EQ(ExtractFileName("C:File.txt"), "File.txt");
  // Only a dot after the last backslash starts an extension; the one in "a.b" belongs to the
  // folder.
  EXPECT_EQ(ExtractFileExt("C:\\a.b\\noext"), "");
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\American.dct", ".1"), "C:\\a.b\\American.1");
  EXPECT_EQ(ChangeFileExt("C:\\a.b\\name", ".bat"), "C:\\a.b\\name.bat");
}

TEST(SysUtils, DatesRoundTrip) {
  // Dates are days counted from 30 December 1899, which is day 0.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  for (TDateTime d : {-700.25, 0.5, 36526.0, 45000.999988}) {
    int y, m, day, h, mi, s, ms;
    DecodeDate(d, y, m, day);
    DecodeTime(d, h, mi, s, ms);
    TDateTime back = EncodeDate(y, m, day);
    // The time of day counts away from zero on both sides of day 0. For -700.25 the date part is
    // -700 and the time 0.25 (six hours), so the time has to be subtracted to get back to -700.25.
    back += (back < 0 ? -1 : 1) * EncodeTime(h, mi, s, ms);
    // The tolerance, in days, is about 0.86 ms, enough for a time cut or rounded to the nearest
    // millisecond but not for one a whole millisecond off.
    EXPECT_NEAR(back, d, 1e-8) << d;
  }
}

// ---- Components

class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<std::string>* log, const std::string& name) : TComponent(owner), log_(log) {
    SetName(name);
  }
  // The base part still exists while this body runs, so Name() can be read here.
  ~Probe() override { log_->push_back("~" + Name()); }
  void Notification(TComponent* c, TOperation op) override {
    // The sender announces its removal from the base destructor, after its own derived part is
    // gone, so only TComponent members of c may be used. Clearing the pointer here keeps it from
    // dangling.
    if (op == TOperation::opRemove && c == watched) {
      log_->push_back(Name() + " lost " + c->Name());
      watched = nullptr;
    }
    TComponent::Notification(c, op);
  }
  void Loaded() override {
    // The base call comes first, since it is what clears csLoading.
    TComponent::Loaded();
    log_->push_back(Name() + " loaded");
  }
  // Not owned, and set by the test directly; it is cleared only if this probe was also registered
  // with FreeNotification or is otherwise told of the removal.
  TComponent* watched = nullptr;

 private:
  // Borrowed: the destructor still writes to it, so the log must be declared before the probes and
  // their owner.
  std::vector<std::string>* log_;
};

TEST(Component, OwnerFreesLastCreatedFirst) {
  std::vector<std::string> log;
  {
    auto owner = std::make_unique<TComponent>(nullptr);
    // The owner deletes these, so no pointer is kept.
    new Probe(owner.get(), &log, "A");
    new Probe(owner.get(), &log, "B");
    auto* c = new Probe(owner.get(), &log, "C");
    EXPECT_EQ(owner->ComponentCount(), 3);
    EXPECT_EQ(owner->FindComponent("b")->Name(), "B");
    delete c;  // leaves its owner
    EXPECT_EQ(owner->ComponentCount(), 2);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~C", "~B", "~A"}));
}

TEST(Component, NamesAreUniqueWithinOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  a->SetName("Install1");
  auto* b = new TComponent(&owner);
  // Names are compared without case, so this collides with "Install1".
  EXPECT_THROW(b->SetName("INSTALL1"), EComponentError);
  a->SetName("install1");  // a case change of its own name is fine
  EXPECT_EQ(a->Name(), "install1");
}

TEST(Component, FreeNotificationClearsReferences) {
  std::vector<std::string> log;
  auto holder = std::make_unique<Probe>(nullptr, &log, "Holder");
  auto target = std::make_unique<Probe>(nullptr, &log, "Target");
  holder->watched = target.get();
  // Neither probe owns the other, so this registration is what makes the target tell the holder.
  target->FreeNotification(holder.get());
  target.reset();
  EXPECT_EQ(holder->watched, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"~Target", "Holder lost Target"}));

  // Once the holder is gone first, destroying the target must not reach it.
  auto other = std::make_unique<Probe>(nullptr, &log, "Other");
  auto holder2 = std::make_unique<Probe>(nullptr, &log, "Holder2");
  other->FreeNotification(holder2.get());
  holder2.reset();
  other.reset();
}

TEST(Component, LoadingAndDesigningStates) {
  std::vector<std::string> log;
  TComponent form(nullptr);
  form.SetDesigning(true);
  auto* p = new Probe(&form, &log, "P");
  EXPECT_TRUE(p->InState(csDesigning));  // inherited from the owner
  p->SetLoading();
  EXPECT_TRUE(p->InState(csLoading));
  p->Loaded();
  EXPECT_FALSE(p->InState(csLoading));
  EXPECT_EQ(log.back(), "P loaded");
  p->SetTag(-7);
  EXPECT_EQ(p->Tag(), -7);
}

// ---- Strings

// A form made for 96 dots per inch, scaled for a display of another resolution: positions, sizes and font
// heights follow (rounded as MulDiv rounds), a control aligned to the client area fills the new one, and
// going back gives the designed values again.
TEST(Form, ScalesToTheDisplaysResolution) {
  // Rows run in sequence on the same form, which shows that scaling starts from the designed
  // values and not from the last result. The width 325 at 144 dpi is 487.5, rounded to 488;
  // scaling that 488 on to 192 dpi would give 651, but the row expects 650. Halves round away from
  // zero, so a font height of -16.5 becomes -17.
  TForm form(nullptr);
  form.SetClientSize(325, 220);
  form.Font().SetHeight(-11);
  auto* background = new TPanel(&form);
  background->SetParent(&form);
  background->SetAlign(alClient);
  // Owner and parent differ here: the form owns the button, but its position is relative to the
  // panel.
  auto* button = new TButton(&form);
  button->SetParent(background);
  button->SetBounds(76, 168, 169, 33);
  button->Font().SetHeight(-19);
  const struct {
    int dpi;
    int clientWidth, clientHeight, buttonLeft, buttonTop, buttonWidth, buttonHeight, formFont, buttonFont;
  } rows[] = {
      {144, 488, 330, 114, 252, 254, 50, -17, -29},
      {192, 650, 440, 152, 336, 338, 66, -22, -38},
      {120, 406, 275, 95, 210, 211, 41, -14, -24},
      {96, 325, 220, 76, 168, 169, 33, -11, -19},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dpi);
    form.ScaleTo(row.dpi);
    EXPECT_EQ(form.PixelsPerInch(), row.dpi);
    EXPECT_EQ(form.ClientWidth(), row.clientWidth);
    EXPECT_EQ(form.ClientHeight(), row.clientHeight);
    EXPECT_EQ(background->Width(), row.clientWidth);
    EXPECT_EQ(background->Height(), row.clientHeight);
    EXPECT_EQ(button->Left(), row.buttonLeft);
    EXPECT_EQ(button->Top(), row.buttonTop);
    EXPECT_EQ(button->Width(), row.buttonWidth);
    EXPECT_EQ(button->Height(), row.buttonHeight);
    EXPECT_EQ(form.Font().Height(), row.formFont);
    EXPECT_EQ(button->Font().Height(), row.buttonFont);
  }
}

TEST(StringList, TextSplitsAtEveryLineBreak) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  // CR LF, LF alone and CR alone each end one line, and the pair in a row after "four" leaves an
  // empty line.
  list.SetText("one\r\ntwo\nthree\rfour\r\n\r\nlast");
  EXPECT_EQ(changes, 1);  // one change for the whole text
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Strings(3), "four");
  EXPECT_EQ(list.Strings(4), "");
  EXPECT_EQ(list.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n\r\nlast\r\n");
  EXPECT_THROW(list.Strings(6), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
}

TEST(StringList, SortedDuplicatesAndValues) {
  TStringList list;
  list.SetSorted(true);
  list.Add("beta");
  list.Add("Alpha");
  list.Add("gamma");
  EXPECT_EQ(list.Add("BETA"), 1);  // ignored: already there, compared without case
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(0), "Alpha");
  // A sorted list chooses positions itself, so inserting at a given index is refused.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(list.Add("gamma"), EStringListError);
  EXPECT_EQ(list.IndexOf("GAMMA"), 2);

  TStringList values;
  values.Add("Path=C:\\X");
  values.Add("Size=12");
  EXPECT_EQ(values.Values("path"), "C:\\X");
  // Setting an empty value removes the whole line.
  values.SetValues("Size", "");
  EXPECT_EQ(values.Count(), 1);
}

TEST(StringList, LoadAndSaveFile) {
  tvktest::ScratchDir dir;
  tvktest::WriteFile(dir / "in.txt", "first\r\nsecond\nthird");
  TStringList list;
  list.LoadFromFile(dir / "in.txt");
  ASSERT_EQ(list.Count(), 3);
  list.SaveToFile(dir / "out.txt");
  EXPECT_EQ(tvktest::ReadFile(dir / "out.txt"), "first\r\nsecond\r\nthird\r\n");
  EXPECT_THROW(list.LoadFromFile(dir / "missing.txt"), EFOpenError);
}

// A text file a person wrote (BUILD.INF, say) is read as UTF-8, with or without the byte order mark an
// editor puts first, or, where it is not UTF-8, in the ANSI code page (1252 here) it was written in before.
TEST(StringList, FilesInUtf8OrTheAnsiCodePage) {
  tvktest::ScratchDir dir;
  // The ANSI row is not valid UTF-8, because \xE9 announces a longer sequence and "s" cannot
  // continue it; that is what selects the code page.
  const struct {
    const char* why;
    std::string bytes;
    std::string first;
  } cases[] = {
      {"ASCII", "C:\\Build\r\nx", "C:\\Build"},
      {"UTF-8", "C:\\Łukasz李\\Résumé\r\nx", "C:\\Łukasz李\\Résumé"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF日本語\r\nx", "日本語"},
      {"ANSI", "C:\\R\xE9sum\xE9\r\nx", "C:\\Résumé"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    tvktest::WriteFile(dir / "BUILD.INF", c.bytes);
    TStringList list;
    list.LoadFromFile(dir / "BUILD.INF");
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), c.first);
  }
}

// ---- Streams

TEST(Streams, FileStreamShareModes) {
  tvktest::ScratchDir dir;
  std::string name = dir / "data.bin";
  {
    TFileStream writer(name, fmCreate);
    writer.WriteBuffer("abcdef", 6);
    EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError);  // created exclusive
  }
  // The writer's block has ended, which closed the file and its exclusive hold.
  TFileStream reader(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(reader.Size(), 6);
  TFileStream second(name, fmOpenRead | fmShareDenyWrite);  // readers may share
  // Refused because of what the open readers deny, whatever this stream itself would share.
  EXPECT_THROW(TFileStream(name, fmOpenWrite | fmShareDenyNone), EFOpenError);
  char buffer[4];
  reader.SetPosition(4);
  // Only two of the six bytes remain after position 4, and ReadBuffer raises instead of returning
  // fewer.
  EXPECT_THROW(reader.ReadBuffer(buffer, 4), EReadError);
  try {
    TFileStream missing(dir / "none", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + (dir / "none"));
  }
}

TEST(Streams, MemoryStreamCopyAndGrow) {
  TMemoryStream source;
  std::string text(70000, 'x');
  source.WriteBuffer(text.data(), std::int64_t(text.size()));
  TMemoryStream copy;
  // A count of 0 copies the whole source from its start, even though writing left the source's
  // position at the end.
  EXPECT_EQ(copy.CopyFrom(source, 0), 70000);
  EXPECT_EQ(std::string(copy.Data().begin(), copy.Data().end()), text);
  // Moving past the end is allowed; the write at 100000 then stretches the stream to 100001 bytes.
  copy.SetPosition(100000);
  copy.WriteBuffer("y", 1);
  EXPECT_EQ(copy.Size(), 100001);
  EXPECT_THROW(copy.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
}

}  // namespace
