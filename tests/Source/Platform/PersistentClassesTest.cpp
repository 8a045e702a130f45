#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "Platform/PersistentClasses.h"
#include "support/ListArchive.h"

namespace {

// A small archivable item that counts the live instances, to watch the list's ownership.
class TCountedItem : public TPersistentObject {
  TOLVAY_PERSISTENT_CLASS(TCountedItem)

public:
  TCountedItem() { ++live; }
  ~TCountedItem() override {
    --live;
    destroyed.push_back(Value);
  }
  void WriteToFiler(TArchiveWriter& writer) const override {
    TPersistentObject::WriteToFiler(writer);
    writer.WriteInteger(2);
    writer.WriteInteger(Value);
  }
  void ReadFromFiler(TArchiveReader& reader) override {
    TPersistentObject::ReadFromFiler(reader);
    ReadVersion(reader, 2, 2);
    Value = reader.ReadInteger();
  }
  int Value = 0;
  static inline int live = 0;
  static inline std::vector<int> destroyed;
};
TOLVAY_REGISTER_CLASS(TCountedItem);

}  // namespace

TEST(Archive, EncodingIsLittleEndianWithLengthPrefixedStrings) {
  TArchiveWriter writer;
  writer.WriteInteger(0x01020304);
  writer.WriteBoolean(true);
  writer.WriteString("ab");
  writer.WriteSingle(1.0f);
  const std::string expected("\x04\x03\x02\x01\x01\x02\x00\x00\x00"
                             "ab"
                             "\x00\x00\x80\x3f",
                             15);
  EXPECT_EQ(writer.Bytes(), expected);

  TArchiveReader reader(writer.Bytes());
  EXPECT_EQ(reader.ReadInteger(), 0x01020304);
  EXPECT_TRUE(reader.ReadBoolean());
  EXPECT_EQ(reader.ReadString(), "ab");
  EXPECT_EQ(reader.ReadSingle(), 1.0f);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_THROW(reader.ReadInteger(), EReadError);
}

TEST(Archive, CountsBeyondTheDataLeftAreRefused) {
  struct Case {
    int32_t count;
    const char* message;
  };
  const Case cases[] = {
      {-1, "Archive holds a negative count (-1)"},
      {5, "Archive count 5 exceeds the 4 bytes left"},
      {2000000000, "Archive count 2000000000 exceeds the 4 bytes left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    TArchiveWriter writer;
    writer.WriteInteger(c.count);
    writer.WriteInteger(0);
    TArchiveReader reader(writer.Bytes());
    try {
      reader.ReadString();
      FAIL();
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(PersistentObjectList, RoundTripRecreatesItemsByClassNameAndFreesLastFirst) {
  TCountedItem::destroyed.clear();
  {
    TPersistentObjectList list;
    for (int v : {7, 8, 9}) {
      auto* item = new TCountedItem();
      item->Value = v;
      list.Add(item);
    }
    auto clone = list.CreateClone();
    auto& copy = static_cast<TPersistentObjectList&>(*clone);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(static_cast<TCountedItem*>(copy.Get(2))->Value, 9);
    EXPECT_NE(copy.Get(0), list.Get(0));
    EXPECT_EQ(TCountedItem::live, 6);
    clone.reset();
    EXPECT_EQ(TCountedItem::destroyed, (std::vector<int>{9, 8, 7}));
  }
  EXPECT_EQ(TCountedItem::live, 0);
}

TEST(PersistentObjectList, ReadErrors) {
  TCountedItem item;
  TArchiveWriter writer;
  writer.WriteInteger(0);
  writer.WriteInteger(3);  // a version this class does not know
  try {
    item.LoadFromString(writer.Bytes());
    FAIL();
  } catch (const EFilerException& e) {
    EXPECT_STREQ(e.what(), "TCountedItem : unknown archive version 3");
  }

  TArchiveWriter unknown;
  unknown.WriteInteger(0);
  unknown.WriteInteger(0);
  unknown.WriteInteger(1);
  unknown.WriteString("TNoSuchClass");
  TPersistentObjectList list;
  try {
    list.LoadFromString(unknown.Bytes());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Class TNoSuchClass not found");
  }

  TPersistentObjectList other;
  try {
    item.Assign(other);
    FAIL();
  } catch (const EInvalidCast& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
}

TEST(Errors, MessagesAreWordedExactly) {
  EXPECT_STREQ(EListError(27).what(), "List index out of bounds (27)");
  EXPECT_STREQ(EListError(-1).what(), "List index out of bounds (-1)");
  EXPECT_STREQ(EConvertError::InvalidInteger("x1").what(), "'x1' is not a valid integer value");
  EXPECT_STREQ(EConvertError::InvalidFloat("").what(), "'' is not a valid floating point value");
  EXPECT_STREQ(EFilerException("TSkeletonBone", 7).what(), "TSkeletonBone : unknown archive version 7");
  EXPECT_STREQ(EAssertionFailed("Assertion failure", "Source\\GLVectorFileObjects", 3003).what(),
               "Assertion failure (Source\\GLVectorFileObjects, line 3003)");
  EXPECT_EQ(SourceUnitName("/work/main/Source/Platform/VectorLists.cpp"), "Source\\Platform\\VectorLists");
  EXPECT_EQ(SourceUnitName("C:\\dev\\Source\\GLVectorFileObjects.pas"), "Source\\GLVectorFileObjects");
}

// An empty entry (a nameless class) is kept as null by the generic list.
TEST(MeshArchiveEmptyEntry, TheGenericListStillKeepsItAsNull) {
  TPersistentObjectList list;
  list.LoadFromString(EmptyEntriesListArchive(2));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), nullptr);
  EXPECT_EQ(list.Get(1), nullptr);
}
