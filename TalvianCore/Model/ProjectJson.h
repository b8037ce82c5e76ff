#pragma once
// The review project as a JSON document, read and written through the strict JSON layer
// (StrictJson.h). Every failure is a MediaError with a Chinese sentence; a refused document's
// sentence is "项目文件格式无效。" (or StrictJson::parse's own), the member that failed is in
// its diagnostics() (StrictJson::Fault).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "CutProject.h"
#include "Support/StrictJson.h"

namespace talvian {

namespace ProjectJson {

// Review projects are pretty-printed; the session backup writes the same object compactly.
using Style = StrictJson::Style;

// ---- Review projects --------------------------------------------------------------------

// Where a compact document holds the values that tell one analysis or one resume of a recording
// from another (byte offset and length in the document): each cut's id (its quoted text), the
// modification time, the digest's whole member with its leading comma (when there is one) and
// the version. A reader of the document can replace them without writing it again.
struct CompactSpans {
    using Span = std::pair<std::size_t, std::size_t>;
    std::vector<Span> cutIds;
    Span modifiedAt;
    std::optional<Span> sourceSHA256Member;
    Span version;
};

// The project's document bytes. Runs validateStructure() first, so nothing is written that the
// reader would refuse; throws MediaError "无法写入剪辑项目：<reason>" on any failure. `spans`,
// when given, receives those of a compact document.
std::string encode(const CutProject& project, Style style = Style::pretty, CompactSpans* spans = nullptr);
// The compact document written directly (no JSON tree), without validation: the session
// backup rewrites it after every edit. The tree writer's compact document, numbers shortest.
std::string encodeCompactDocument(const CutProject& project, CompactSpans* spans = nullptr);
// A project from document bytes, strictly (missing or null required keys, a member named twice,
// wrong types, inexact integers, unknown modes, malformed UUIDs, a source the system cannot
// name (isNamablePath) and malformed JSON refused). A cut whose id an earlier cut already has
// gets an id of its own, the same at every read of the same bytes (its old id and place decide
// it); the first keeps the id. Does not validate the structure.
CutProject decode(std::string_view bytes);

// ---- The source path ----------------------------------------------------------------------

// JSON text is UTF-8, a Linux file name is any bytes: a recording from an archive made under
// another encoding ("录音.wav" in GBK) has a path that is not UTF-8. Such a path is stored as
// "source" in its readable form (each ill-formed sequence as U+FFFD, so that an older reader
// finds no file and asks for it) and as "sourcePathBase64", its exact bytes in standard base64,
// which a reader takes in place of "source". A UTF-8 path has no such member, so every file
// written before reads as it always did.
inline constexpr const char* kSourcePathBytesKey = "sourcePathBase64";
// The "source" text of `source`.
std::string sourceText(const std::string& source);
// The "sourcePathBase64" text of `source`; none for a UTF-8 path.
std::optional<std::string> sourcePathBytesText(const std::string& source);

// The JSON object of a project, without validation (for writers that nest it in another object).
nlohmann::json toJson(const CutProject& project);
// A project from a parsed JSON object, strictly as decode(); `path` prefixes member paths in
// the diagnostics.
CutProject fromJson(const nlohmann::json& value, const std::string& path = {});

}  // namespace ProjectJson

}  // namespace talvian
