#include "Platform/PersistentClasses.h"

#include <algorithm>
#include <map>

#include "Platform/Errors.h"

namespace {

std::map<std::string, TPersistentObjectFactory, std::less<>>& Registry() {
  static std::map<std::string, TPersistentObjectFactory, std::less<>> registry;
  return registry;
}

}  // namespace

bool RegisterPersistentClass(std::string_view name, TPersistentObjectFactory factory) {
  Registry()[std::string(name)] = std::move(factory);
  return true;
}

std::unique_ptr<TPersistentObject> CreatePersistentObject(std::string_view name) {
  auto found = Registry().find(name);
  if (found == Registry().end()) throw Exception("Class " + std::string(name) + " not found");
  return std::unique_ptr<TPersistentObject>(found->second());
}

TOLVAY_REGISTER_CLASS(TPersistentObjectList);

void TPersistentObject::WriteToFiler(TArchiveWriter& writer) const { writer.WriteInteger(0); }

void TPersistentObject::ReadFromFiler(TArchiveReader& reader) {
  int version = reader.ReadInteger();
  if (version != 0) throw EFilerException("TPersistentObject", version);
}

int TPersistentObject::ReadVersion(TArchiveReader& reader, int lowest, int highest) const {
  int version = reader.ReadInteger();
  if (version < lowest || version > highest) throw EFilerException(ClassName(), version);
  return version;
}

void TPersistentObject::Assign(const TPersistentObject& source) {
  if (&source == this) return;
  if (source.ClassName() != ClassName()) throw EInvalidCast();
  std::string bytes = source.SaveToString();
  LoadFromString(bytes);
}

std::unique_ptr<TPersistentObject> TPersistentObject::CreateClone() const {
  auto clone = CreatePersistentObject(ClassName());
  clone->Assign(*this);
  return clone;
}

std::string TPersistentObject::SaveToString() const {
  TArchiveWriter writer;
  WriteToFiler(writer);
  return writer.Bytes();
}

void TPersistentObject::LoadFromString(std::string_view bytes) {
  TArchiveReader reader(bytes);
  ReadFromFiler(reader);
}

TPersistentObjectList::~TPersistentObjectList() { Clear(); }

int TPersistentObjectList::Add(TPersistentObject* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TPersistentObjectList::Insert(int index, TPersistentObject* item) {
  if (index < 0 || index > Count()) throw EListError(index);
  items_.insert(items_.begin() + index, item);
}

int TPersistentObjectList::IndexOf(const TPersistentObject* item) const {
  auto found = std::find(items_.begin(), items_.end(), item);
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void TPersistentObjectList::Remove(const TPersistentObject* item) {
  int index = IndexOf(item);
  if (index >= 0) items_.erase(items_.begin() + index);
}

void TPersistentObjectList::DeleteAndFree(int index) {
  if (index < 0 || index >= Count()) throw EListError(index);
  TPersistentObject* item = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  ItemReleased(item);
  delete item;
}

void TPersistentObjectList::Clear() {
  while (!items_.empty()) {
    TPersistentObject* item = items_.back();
    items_.pop_back();
    if (item != nullptr) {
      ItemReleased(item);
      delete item;
    }
  }
}

void TPersistentObjectList::WriteToFiler(TArchiveWriter& writer) const {
  TPersistentObject::WriteToFiler(writer);
  writer.WriteInteger(0);
  writer.WriteInteger(Count());
  for (const TPersistentObject* item : items_) {
    writer.WriteString(item != nullptr ? item->ClassName() : std::string_view());
    if (item != nullptr) item->WriteToFiler(writer);
  }
}

void TPersistentObjectList::ReadFromFiler(TArchiveReader& reader) {
  TPersistentObject::ReadFromFiler(reader);
  ReadVersion(reader, 0, 0);
  Clear();
  int count = reader.ReadCount(sizeof(int32_t));  // every item starts with its class name's length
  for (int i = 0; i < count; ++i) {
    std::string name = reader.ReadString();
    if (name.empty()) {
      AdoptItem(nullptr);  // kinds that cannot hold an empty entry refuse it here
      Add(nullptr);
      continue;
    }
    std::unique_ptr<TPersistentObject> item = CreatePersistentObject(name);
    AdoptItem(item.get());
    Add(item.get());
    item.release()->ReadFromFiler(reader);
  }
}
