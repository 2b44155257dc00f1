/*
 * Keeps lists of strings with an object pointer beside each, and converts them to and from plain
 * text, name=value entries and streams. The base class does this through primitives such as Get,
 * Insert and Delete, which the list class supplies over a vector of pairs. A sorted list has to
 * stay in CompareStrings order because Find searches it by halving, so Add chooses the place and
 * Insert and Put are refused. OnChange is held back while the update count is above zero and
 * raised when the outermost update ends.
 */
#include "classlib/Strings.h"

#include <algorithm>
#include <string_view>

#include "os/os_text.h"

// ---- TStrings

void TStrings::IndexError(int index) { throw EStringListError("List index out of bounds (%d)", {index}); }

void TStrings::Put(int index, const std::string& text) {
  // Fetched before Delete removes the entry; Insert takes text alone, so the object is put back
  // afterwards.
  TObject* object = GetObject(index);
  Delete(index);
  Insert(index, text);
  PutObject(index, object);
}

int TStrings::Add(const std::string& text) {
  int index = Count();
  Insert(index, text);
  return index;
}

int TStrings::AddObject(const std::string& text, TObject* object) {
  int index = Add(text);
  // Uses the index Add returned, because a sorted list chooses its own place. If Add ignored a
  // duplicate, that is the existing entry, and its object is replaced.
  PutObject(index, object);
  return index;
}

void TStrings::Move(int currentIndex, int newIndex) {
  if (currentIndex == newIndex) return;
  Updating([&] {
    std::string text = Get(currentIndex);
    TObject* object = GetObject(currentIndex);
    Delete(currentIndex);
    // The new index counts after the removal: moving 0 to 2 in A, B, C gives B, C, A.
    Insert(newIndex, text);
    PutObject(newIndex, object);
  });
}

void TStrings::AddStrings(const TStrings& strings) {
  Updating([&] {
    for (int i = 0; i < strings.Count(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
  });
}

int TStrings::IndexOf(const std::string& text) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiCompareText(Get(i), text) == 0) return i;
  return -1;
}

// The name ends at the first "=": "k=a=b" gives "k". An entry without one gives an empty string.
std::string TStrings::Names(int index) const {
  std::string entry = Get(index);
  std::size_t eq = entry.find('=');
  return eq == std::string::npos ? std::string() : entry.substr(0, eq);
}

int TStrings::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    std::string entry = Get(i);
    std::size_t eq = entry.find('=');
    // Entries without "=" are passed over, even when their whole text equals the name.
    if (eq != std::string::npos && AnsiCompareText(entry.substr(0, eq), name) == 0) return i;
  }
  return -1;
}

std::string TStrings::Values(const std::string& name) const {
  int i = IndexOfName(name);
  // Skips the name and the "=": for "Key=12" the value starts at offset 4. A missing name and an
  // empty value look the same to the caller.
  return i < 0 ? std::string() : Get(i).substr(name.size() + 1);
}

void TStrings::SetValues(const std::string& name, const std::string& value) {
  int i = IndexOfName(name);
  // An empty value removes the entry instead of storing "name=".
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(name + "=" + value);
  } else {
    Put(i, name + "=" + value);
  }
}

std::string TStrings::Text() const {
  std::string text;
  for (int i = 0; i < Count(); ++i) {
    text += Get(i);
    // The last line gets a break too, so a final empty entry survives the way back through
    // SetText.
    text += "\r\n";
  }
  return text;
}

// Accepts CR, LF or CR LF as a line end, even mixed. "a", CR LF, "b", LF gives two entries, as a
// break at the very end starts no further line.
void TStrings::SetText(const std::string& text) {
  Updating([&] {
    Clear();
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      Add(text.substr(start, end - start));
      // CR is tested before LF so that the pair is taken as one break; two LFs in a row still give
      // an empty entry.
      if (end < text.size() && text[end] == '\r') ++end;
      if (end < text.size() && text[end] == '\n') ++end;
      start = end;
    }
  });
}

std::string TStrings::TextFromBytes(std::string bytes) const {
  // The mark is removed first, or it would become part of the first entry. Bytes that are not
  // valid UTF-8 are then converted as ANSI text.
  if (bytes.starts_with(os::kUtf8ByteOrderMark)) bytes.erase(0, os::kUtf8ByteOrderMark.size());
  return os::IsUtf8(bytes) ? bytes : os::Utf8FromAnsi(bytes);
}

void TStrings::LoadFromStream(TStream& stream) {
  // Reads from the current position to the end, not the whole stream; a position past the end
  // counts as nothing to read.
  std::int64_t size = stream.Size() - stream.Position();
  std::string text(std::size_t(std::max<std::int64_t>(size, 0)), '\0');
  stream.ReadBuffer(text.data(), std::int64_t(text.size()));
  SetText(TextFromBytes(std::move(text)));
}

void TStrings::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TStrings::SaveToStream(TStream& stream) const {
  std::string text = Text();
  stream.WriteBuffer(text.data(), std::int64_t(text.size()));
}

void TStrings::SaveToFile(const std::string& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

void TStrings::BeginUpdate() {
  // Calls may nest: the first one switches the state, and inner ones just raise the count.
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  // The count drops before the call, so Changed already sees zero and can raise OnChange. Each
  // BeginUpdate needs its own EndUpdate.
  if (--updateCount_ == 0) SetUpdateState(false);
}

void TStrings::Assign(const TPersistent* source) {
  if (const auto* strings = dynamic_cast<const TStrings*>(source)) {
    Updating([&] {
      Clear();
      AddStrings(*strings);
    });
    return;
  }
  TPersistent::Assign(source);
}

// ---- TStringList

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

std::string TStringList::Get(int index) const {
  CheckIndex(index);
  return items_[std::size_t(index)].first;
}

void TStringList::Put(int index, const std::string& text) {
  // New text could break the order that Find depends on.
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  items_[std::size_t(index)].first = text;
  Changed();
}

TObject* TStringList::GetObject(int index) const {
  CheckIndex(index);
  return items_[std::size_t(index)].second;
}

void TStringList::PutObject(int index, TObject* object) {
  CheckIndex(index);
  Changing();
  items_[std::size_t(index)].second = object;
  Changed();
}

void TStringList::Insert(int index, const std::string& text) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) IndexError(index);
  InsertItem(index, text, nullptr);
}

void TStringList::InsertItem(int index, const std::string& text, TObject* object) {
  Changing();
  items_.insert(items_.begin() + index, {text, object});
  Changed();
}

// Drops the object pointer without deleting the object, which stays the caller's concern; Clear
// does the same.
void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list raises no events.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int TStringList::Add(const std::string& text) {
  int index = Count();
  // Find overwrites index with the place to insert at, even when the text is missing. An unsorted
  // list skips Find, so it appends and does not look at duplicates_.
  if (sorted_ && Find(text, index)) {
    if (duplicates_ == TDuplicates::dupIgnore) return index;
    if (duplicates_ == TDuplicates::dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, text, nullptr);
  return index;
}

// Sorting, searching and the duplicate test share this comparison, so they agree on which entries
// are equal.
int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  if (!caseSensitive_) return AnsiCompareText(a, b);
  return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

int TStringList::IndexOf(const std::string& text) const {
  if (!sorted_) {
    for (int i = 0; i < Count(); ++i)
      if (CompareStrings(items_[std::size_t(i)].first, text) == 0) return i;
    return -1;
  }
  int index;
  return Find(text, index) ? index : -1;
}

// Returns whether the text is present and sets index to its place, or to where it belongs. In "a",
// "c", "e" a search for "d" tries 1, then 2, and ends with index 2 and false. The list must
// already be in CompareStrings order.
bool TStringList::Find(const std::string& text, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = CompareStrings(items_[std::size_t(mid)].first, text);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Ends the loop at this match, as lo now exceeds hi. When duplicates are accepted the
        // search goes on to the left and ends at the first equal entry.
        if (duplicates_ != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  CustomSort([](const TStringList& list, int a, int b) { return list.CompareStrings(list.Get(a), list.Get(b)); });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  if (Count() < 2) return;
  Changing();
  // Sort an index permutation so the comparison sees the list as it is.
  std::vector<int> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  // A stable sort keeps equal entries in their earlier order. For "c", "a", "b" the permutation
  // becomes 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<std::pair<std::string, TObject*>> sorted;
  sorted.reserve(items_.size());
  // The strings are moved out only now, when no comparison needs them any more.
  for (int i : order) sorted.push_back(std::move(items_[std::size_t(i)]));
  items_ = std::move(sorted);
  Changed();
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Sorted before the flag is set, because Add and IndexOf use the binary search as soon as it is.
  // Switching it off leaves the order as it is.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  // The setting changes the order, so a sorted list is sorted again, after the new value is stored
  // for CompareStrings to read.
  if (sorted_) Sort();
}

void TStringList::Changed() {
  // Silent during an update; SetUpdateState calls it again at the end, so a batch of edits raises
  // OnChange once.
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) Changing();
  else Changed();
}
