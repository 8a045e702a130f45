// The SMD text model format, version 1: skeleton nodes, pose frames and an optional skinned
// triangle mesh. Registered for the extension "smd".
#pragma once

#include "Platform/Errors.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "Scene/VectorFile.h"

// What a read met and read anyway, for a caller that asks (TGLSMDVectorFile::Notes).
struct TSMDReadNotes {
  enum TKind : std::uint8_t {
    snBadNumber,    // a field of a bone or vertex line that is no number, read as 0
    snMissingBone,  // a bone of an added animation that the model lacks; its motion is dropped
  };
  struct TNote {
    TKind Kind;
    std::string FileName;  // as the load named the file
    int Line;              // 1-based
    std::string Message;   // without file and line
  };
  // Notes in the order met; at most cMaxKept of them, the count goes on.
  static constexpr std::size_t cMaxKept = 1000;
  std::vector<TNote> Notes;
  long long BadNumbers = 0;
  long long MissingBones = 0;

  void Add(TKind kind, const std::string& fileName, int line, std::string message);
};

class TGLSMDVectorFile : public TVectorFile {
  TOLVAY_PERSISTENT_CLASS(TGLSMDVectorFile)

public:
  using TVectorFile::TVectorFile;

  std::uint8_t SupportedOperations() const override { return dfcRead | dfcWrite; }

  // Reads the rest of the stream into OwnerMesh: bones (only when the skeleton has none yet),
  // one pose frame per time block, and for a model text a new skinned mesh object with one
  // face group per run of one material. Failures raise at once; what was built stays.
  void ReadModel(std::istream& stream) override;
  // Writes the skeleton, the frames and the skinned mesh objects of OwnerMesh as SMD text with
  // CR LF line ends. Reals always use a period, whatever the locale. A vertex with more than
  // one binding, or with a weight other than 1, is written as a weighted line. The text is
  // built in memory first, so a failure leaves the stream untouched.
  void WriteModel(std::ostream& stream) override;
  // Refuses a model whose material names the reader could not read back (the name "end", a
  // line break or a NUL byte), so that no file is created for it.
  void CheckWritable() const override;

  // An added animation (read into a model that has bones) whose node list names the model's
  // bones with other numbers is mapped to them by name: each of its frames starts from the
  // model's first frame and takes the animation's entries at the bones of the same names; a
  // bone the model lacks is noted (snMissingBone) and dropped. A node list that numbers every
  // bone as the model does, or names none of them, is read by number.
  //
  // Tolerance for texts written by other tools; off by default. Where the strict reading
  // would fail on a line, it skips blank lines and lines starting with "//" and takes keyword
  // lines with blanks around them; it also drops a UTF-8 byte-order mark, takes CR CR LF as
  // one line break when the first line ends so, and finds the "triangles" section behind
  // blank or comment lines. Texts that the strict reading accepts read identically, except
  // that a triangles section the strict reading never reaches is read.
  bool Lenient = false;

  // The pose frames may hold at most this many bytes (frames x entries per frame x 24);
  // a frame that would pass it is refused before it is allocated.
  static constexpr std::uint64_t DefaultMaxFrameBytes = std::uint64_t{1} << 30;
  std::uint64_t MaxFrameBytes = DefaultMaxFrameBytes;

  // Where the read reports what it read anyway (fields read as 0, animation bones the model
  // lacks); not owned, none by default.
  TSMDReadNotes* Notes = nullptr;

  // After a read, successful or not: the 1-based number of the last line the read used (the
  // closing "end" of its last section); 0 before any read.
  int LastLineRead = 0;
};

// The text rules of the format, shared by the reader and the writer.
namespace SMDText {

// Whether StrToFloat reads the text as the number it spells, rather than as 0 for text that is
// no number ("1.2.3", "nan", "1abc").
bool IsNumber(std::string_view text);

// Lines split at CR, LF or CR LF; a NUL byte ends the text; a final line break adds no line.
// The reader takes its stream in chunks of 1 MB; a smaller chunk size shows the same lines.
// lenient: the lines as the lenient reading sees them (byte-order mark dropped, CR CR LF as
// one break when the first line ends so).
std::vector<std::string> SplitLines(std::string_view text, size_t chunkSize = size_t{1} << 20, bool lenient = false);

// A field a data line lacks: the list index error "List index out of bounds (%d)" with the
// field's index, told apart so that a reader can say what is missing.
class EMissingField : public EListError {
public:
  explicit EMissingField(int index) : EListError(index), Index(index) {}
  int Index;  // 0-based
};

// The fields of a data line. Indexing a missing field raises EMissingField.
class TFieldList {
public:
  // Blanks and control characters separate fields; a field starting with a double quote runs
  // to the next single double quote (a doubled one stands for one, an unclosed one takes the
  // rest of the line); one comma may separate fields, a trailing comma adds an empty field.
  void Split(std::string_view line);

  int Count() const { return static_cast<int>(fields_.size()); }
  std::string_view operator[](int index) const;

private:
  std::vector<std::string_view> fields_;
  std::deque<std::string> unquoted_;  // fields whose doubled quotes were undone
};

// The fields of a data line read as numbers in the same pass that splits them, for the lines
// of plain numbers that make up nearly all of a large model. Float and Int give what StrToFloat
// and StrToInt give for the field as TFieldList splits it, raising what they raise; a missing
// field is the list index error, as with TFieldList.
class TNumberFields {
public:
  // False for a line with a quoted field, a comma or a NUL byte, which TFieldList must split;
  // the fields are void then. The line must stay valid while the fields are read.
  bool Split(std::string_view line);

  int Count() const { return static_cast<int>(fields_.size()); }
  float Float(int index) const;
  // The field's text, and whether it is a number (IsNumber).
  std::string_view Text(int index) const { return {At(index).text, At(index).length}; }
  bool IsNumber(int index) const { return At(index).plain || SMDText::IsNumber(Text(index)); }
  std::int32_t Int(int index) const;
  // Whether every field is a plain number (sign, digits, one period, an exponent), which reads
  // without the slow way and is a number (IsNumber).
  bool AllPlain() const {
    for (const TField& field : fields_)
      if (!field.plain) return false;
    return true;
  }

private:
  struct TField {
    const char* text;
    std::uint32_t length;
    bool plain;  // sign, digits with at most one period, an optional exponent; mantissa exact
    bool negative;
    bool integer;            // plain, without a period or exponent
    std::int32_t exponent;   // the power of ten that mantissa stands for
    std::uint64_t mantissa;  // all digits, at most 19 of them
  };
  const TField& At(int index) const;

  std::vector<TField> fields_;
};

// Decimal digits with an optional sign, within 32 bits; otherwise the conversion error
// "'%s' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// An optional sign, digits with at most one decimal mark ("." or ","), an optional exponent,
// trailing blanks: the decimal value rounded to extended precision, then to single. Any other
// text reads as 0. Never fails; a leading minus gives a negative result even for zero.
float StrToFloat(std::string_view text);

// "%.<precision>f" of the value with a period, whatever the locale. Infinities are written as
// the decimal 2^128 (with the sign), which reads back as infinity.
void AppendFixed(std::string& out, float value, int precision);

}  // namespace SMDText
