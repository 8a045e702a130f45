// Archivable objects, owning object lists and the class registry through which archived
// objects are re-created from their class names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Archive.h"

class TPersistentObject;
using TPersistentObjectFactory = std::function<TPersistentObject*()>;

// Declares ClassName() for a class; pair it with TOLVAY_REGISTER_CLASS in the class's .cpp file.
#define TOLVAY_PERSISTENT_CLASS(Name) \
public:                               \
  std::string_view ClassName() const override { return #Name; }

// Registers a default-constructible archivable class under its own name.
#define TOLVAY_REGISTER_CLASS(Name)    \
  static const bool registered##Name = \
      RegisterPersistentClass(#Name, [] { return static_cast<TPersistentObject*>(new Name()); })

bool RegisterPersistentClass(std::string_view name, TPersistentObjectFactory factory);
// A new object of the registered class; the general error "Class <name> not found" otherwise.
std::unique_ptr<TPersistentObject> CreatePersistentObject(std::string_view name);

// Every archivable class writes its base class's part, then its own integer version, then its
// fields, and reads them back the same way.
class TPersistentObject {
public:
  TPersistentObject() = default;
  virtual ~TPersistentObject() = default;
  TPersistentObject(const TPersistentObject&) = delete;
  TPersistentObject& operator=(const TPersistentObject&) = delete;

  virtual std::string_view ClassName() const { return "TPersistentObject"; }

  virtual void WriteToFiler(TArchiveWriter& writer) const;
  virtual void ReadFromFiler(TArchiveReader& reader);

  // Deep copy from an object of the same class, through the archive form.
  // Other classes raise "Invalid class typecast".
  virtual void Assign(const TPersistentObject& source);
  // A new object of this class holding a deep copy.
  std::unique_ptr<TPersistentObject> CreateClone() const;

  std::string SaveToString() const;
  void LoadFromString(std::string_view bytes);

protected:
  // Reads this class's version and raises the archive version error unless accepted(version).
  int ReadVersion(TArchiveReader& reader, int lowest, int highest) const;
};

// Owns its items: clearing or destroying the list frees them, last first. Items are addressed
// by index without a range check. A kind that overrides ItemReleased calls Clear() in its own
// destructor, since the base destructor no longer reaches the override.
class TPersistentObjectList : public TPersistentObject {
  TOLVAY_PERSISTENT_CLASS(TPersistentObjectList)

public:
  TPersistentObjectList() = default;
  ~TPersistentObjectList() override;

  int Count() const { return static_cast<int>(items_.size()); }
  TPersistentObject* Get(int index) const { return items_[static_cast<size_t>(index)]; }
  // Appends without any owner bookkeeping; returns the new index.
  int Add(TPersistentObject* item);
  void Insert(int index, TPersistentObject* item);
  int IndexOf(const TPersistentObject* item) const;
  // Takes the item out of the list without freeing it; nothing when it is not there.
  void Remove(const TPersistentObject* item);
  // Takes the item at the (range-checked) index out of the list and frees it.
  void DeleteAndFree(int index);
  // Frees every item, last first, each after ItemReleased cut its owner link.
  void Clear();
  // Resets the list to its empty state; kinds that carry more state reset it too.
  virtual void Clean() { Clear(); }

  // Base part, version 0, count, then per item its class name and its archive.
  void WriteToFiler(TArchiveWriter& writer) const override;
  // Clears the list, then re-creates each item from its class name.
  void ReadFromFiler(TArchiveReader& reader) override;

protected:
  // Runs for each item the list creates while it is read, before the item reads itself.
  virtual void AdoptItem(TPersistentObject* item) { (void)item; }
  // Runs for each item right before Clear frees it: cut the item's link to the list here, so
  // the item's destructor does not try to take itself out of the list again.
  virtual void ItemReleased(TPersistentObject* item) { (void)item; }

private:
  std::vector<TPersistentObject*> items_;
};
