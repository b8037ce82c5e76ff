// The updater's pure part: the feed document, version order, download names, the partial
// file, and Ed25519 signatures.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/UserError.h"
#include "Update/UpdateFeed.h"
#include "UpdateFixture.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

// Sixty-four arbitrary bytes in base64; the parser accepts a signature of this decoded length, and
// a 63-byte one is refused in the next test.
const std::string kSignature = QByteArray(64, '\x5a').toBase64().toStdString();

// Each test starts from this accepted feed and changes one member, so a rejection can be tied to
// that member.
nlohmann::json goodFeed() {
    return {
        {"version", "1.4.0"},
        {"page", "https://example.com/talvian/1.4"},
        {"file", "https://downloads.example.com/talvian-1.4.0.tar.xz"},
        {"length", 123456},
        {"signature", kSignature},
    };
}

// An unknown member is ignored, and the signature comes back as the decoded 64 bytes rather than
// as base64.
TEST(UpdateFeed, ReadsEveryMemberOfAGoodFeed) {
    auto json = goodFeed();
    json["notes"] = "a later member";
    const UpdateFeed feed = parseUpdateFeed(json.dump());
    EXPECT_EQ(feed, (UpdateFeed{"1.4.0", "https://example.com/talvian/1.4",
                                "https://downloads.example.com/talvian-1.4.0.tar.xz", 123456,
                                std::string(64, '\x5a')}));
    // A length equal to kDownloadLimitBytes is still accepted; together with the limit-plus-one
    // row below this pins the boundary.
    auto largest = goodFeed();
    largest["length"] = kDownloadLimitBytes;
    EXPECT_EQ(parseUpdateFeed(largest.dump()).length, kDownloadLimitBytes);
}

// Every refusal is a MediaError whose message tells two kinds apart: an address that is not https
// with a host gets the insecure message, while a missing, mistyped, out-of-range or malformed
// member gets the unrecognised one.
TEST(UpdateFeed, RefusesAnythingElse) {
    const std::string unrecognised = "更新信息无法识别，请稍后再试。";
    const std::string insecure = "更新信息中有不安全的地址，已停止检查更新。";
    const struct {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        std::string message;
    } cases[] = {
        {"no version", [](auto& feed) { feed.erase("version"); }, unrecognised},
        {"version as a number", [](auto& feed) { feed["version"] = 1.4; }, unrecognised},
        {"version with a suffix", [](auto& feed) { feed["version"] = "1.4.0-beta"; }, unrecognised},
        {"version with a space", [](auto& feed) { feed["version"] = " 1.4.0"; }, unrecognised},
        {"no page", [](auto& feed) { feed.erase("page"); }, unrecognised},
        {"no file", [](auto& feed) { feed.erase("file"); }, unrecognised},
        {"page over http", [](auto& feed) { feed["page"] = "http://example.com/talvian"; }, insecure},
        {"file over http", [](auto& feed) { feed["file"] = "http://example.com/talvian.tar.xz"; }, insecure},
        {"file without host", [](auto& feed) { feed["file"] = "https:///talvian.tar.xz"; }, insecure},
        {"file of another scheme", [](auto& feed) { feed["file"] = "file:///etc/passwd"; }, insecure},
        {"no length", [](auto& feed) { feed.erase("length"); }, unrecognised},
        {"empty package", [](auto& feed) { feed["length"] = 0; }, unrecognised},
        {"negative length", [](auto& feed) { feed["length"] = -1; }, unrecognised},
        {"fractional length", [](auto& feed) { feed["length"] = 5.5; }, unrecognised},
        {"length as text", [](auto& feed) { feed["length"] = "123456"; }, unrecognised},
        {"length past the limit", [](auto& feed) { feed["length"] = kDownloadLimitBytes + 1; }, unrecognised},
        {"length past 64 bits", [](auto& feed) { feed["length"] = UINT64_MAX; }, unrecognised},
        {"no signature", [](auto& feed) { feed.erase("signature"); }, unrecognised},
        {"signature of 63 bytes",
         [](auto& feed) { feed["signature"] = QByteArray(63, 'x').toBase64().toStdString(); }, unrecognised},
        {"signature not base64", [](auto& feed) { feed["signature"] = "not base64!"; }, unrecognised},
        {"an array", [](auto& feed) { feed = nlohmann::json::array({feed}); }, unrecognised},
    };
    // Each row starts from a fresh copy of the good feed, so one change never carries into the
    // next row.
    for (const auto& [name, change, message] : cases) {
        auto feed = goodFeed();
        change(feed);
        // Reaching ADD_FAILURE means parsing returned normally; only MediaError is caught, so any
        // other exception fails the test as uncaught.
        try {
            parseUpdateFeed(feed.dump());
            ADD_FAILURE() << name << ": accepted";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.message(), message) << name;
        }
    }
    // Empty, truncated or non-JSON text and stray bytes must also throw; no particular message is
    // required for these.
    for (const char* text : {"", "{", "<rss/>", "{\"version\": \"1.4.0\"", "\xff\xfe"}) {
        EXPECT_THROW(parseUpdateFeed(text), MediaError) << text;
    }
}

// Components compare as unsigned numbers, so 1.10 is above 1.9, leading zeros and trailing zero
// components change nothing, and the largest 64-bit value still parses; anything other than digits
// between single dots, or a component past that value, gives no order at all.
TEST(UpdateFeed, ComparesDottedNumericVersions) {
    using std::strong_ordering;
    const struct {
        const char* a;
        const char* b;
        std::optional<strong_ordering> order;
    } cases[] = {
        {"1.10", "1.9", strong_ordering::greater},
        {"1.9", "1.10", strong_ordering::less},
        {"1.2", "1.2.0", strong_ordering::equal},
        {"1.2.0.0", "1.2", strong_ordering::equal},
        {"1.2.1", "1.2", strong_ordering::greater},
        {"2", "1.99.99", strong_ordering::greater},
        {"007", "7", strong_ordering::equal},
        {"18446744073709551615", "18446744073709551614", strong_ordering::greater},
        // Garbage has no place in the order.
        {"18446744073709551616", "1", std::nullopt},
        {"1.2-beta", "1.2", std::nullopt},
        {"1..2", "1.2", std::nullopt},
        {".1", "1", std::nullopt},
        {"1.", "1", std::nullopt},
        {"", "1", std::nullopt},
        {"v1.2", "1.2", std::nullopt},
        {"1.2 ", "1.2", std::nullopt},
        {"+1", "1", std::nullopt},
        {"1,2", "1.2", std::nullopt},
        {"١.٢", "1.2", std::nullopt},
        {"1.2", "garbage", std::nullopt},
    };
    for (const auto& [a, b, order] : cases) EXPECT_EQ(compareVersions(a, b), order) << a << " vs " << b;

    // isNewerVersion is true only for a strict greater order, so equal versions and an unparseable
    // version on either side give false.
    EXPECT_TRUE(isNewerVersion("1.10", "1.9"));
    EXPECT_FALSE(isNewerVersion("1.9", "1.10"));
    EXPECT_FALSE(isNewerVersion("1.2.0", "1.2"));
    EXPECT_FALSE(isNewerVersion("99-garbage", "1.0"));
    EXPECT_FALSE(isNewerVersion("99", "garbage"));
}

// The name from the address is kept, minus a leading dot, only when it is usable as a file name;
// empty or dot-only names, names with a newline, a slash or ill-formed bytes, and names longer
// than 200 bytes fall back to Talvian- plus the version.
TEST(UpdateFeed, NamesDownloadsAfterTheirAddress) {
    const std::pair<std::string, std::string> names[] = {
        {"talvian-1.4.0.tar.xz", "talvian-1.4.0.tar.xz"},
        {"Talvian 1.4 安装包.deb", "Talvian 1.4 安装包.deb"},
        {".hidden.tar.xz", "hidden.tar.xz"},
        {"", "Talvian-1.4.0"},
        {"..", "Talvian-1.4.0"},
        {"...", "Talvian-1.4.0"},
        {"a\nb.tar.xz", "Talvian-1.4.0"},
        {"a/b.tar.xz", "Talvian-1.4.0"},
        {"\xff.tar.xz", "Talvian-1.4.0"},
        {std::string(201, 'a'), "Talvian-1.4.0"},
        {std::string(200, 'a'), std::string(200, 'a')},
    };
    for (const auto& [urlName, expected] : names)
        EXPECT_EQ(downloadName(urlName, "1.4.0"), expected) << urlName;

    // Row n = 1 returns the name as is; otherwise -n goes before .tar.xz, .tar.gz or .deb and at
    // the end of a name with no such ending, as in Talvian-1.4.0-2 and talvian.part.001-2.
    const struct {
        const char* name;
        int n;
        const char* expected;
    } candidates[] = {
        {"talvian-1.4.0.tar.xz", 1, "talvian-1.4.0.tar.xz"},
        {"talvian-1.4.0.tar.xz", 2, "talvian-1.4.0-2.tar.xz"},
        {"talvian-1.4.0.tar.gz", 1000, "talvian-1.4.0-1000.tar.gz"},
        {"talvian-1.4.0.deb", 3, "talvian-1.4.0-3.deb"},
        {"Talvian-1.4.0", 2, "Talvian-1.4.0-2"},
        {"talvian.part.001", 2, "talvian.part.001-2"},
        {"README", 2, "README-2"},
        {"tar.xz", 2, "tar-2.xz"},
    };
    for (const auto& [name, n, expected] : candidates)
        EXPECT_EQ(downloadCandidate(name, n), expected) << name;
}

// The two existing files stay as they are: keepAs moves on to the next candidate, so with
// talvian.tar.xz and talvian-2.tar.xz taken the package becomes talvian-3.tar.xz.
TEST(UpdateFeed, PartialDownloadNeverReplacesAFile) {
    TempDir folder;
    writeFile(folder / "talvian.tar.xz", "mine");
    writeFile(folder / "talvian-2.tar.xz", "mine too");
    fs::path partialPath;
    {
        PartialDownload partial(folder.path());
        partialPath = partial.path();
        EXPECT_EQ(partialPath.parent_path(), folder.path());
        // The partial file is created hidden, in the target folder itself.
        EXPECT_TRUE(partialPath.filename().string().starts_with("."));
        // A return value of 0 means the write succeeded.
        EXPECT_EQ(partial.write("package"), 0);
        partial.finish();
        EXPECT_EQ(partial.keepAs("talvian.tar.xz"), folder / "talvian-3.tar.xz");
    }
    EXPECT_EQ(filesIn(folder.path()), (std::map<std::string, std::string>{
                                          {"talvian.tar.xz", "mine"},
                                          {"talvian-2.tar.xz", "mine too"},
                                          {"talvian-3.tar.xz", "package"},
                                      }));
    // One that is not kept goes with its owner, written or not.
    {
        PartialDownload partial(folder.path());
        EXPECT_EQ(partial.write("half a package"), 0);
    }
    { PartialDownload partial(folder.path()); }
    // Three files: the user's two and the kept package; neither of the partial files that were not
    // kept remains.
    EXPECT_EQ(filesIn(folder.path()).size(), 3u);

    // A folder that does not exist is refused already at construction.
    EXPECT_THROW(PartialDownload(folder / "missing"), MediaError);
}

// Signatures are compared as raw 64 bytes and the key as raw 32 bytes, so the fixture's base64
// public key is decoded first; a changed message, another key's signature, a shortened message, a
// signature one byte short or long, a key one byte short and 64 zero bytes must all fail.
TEST(UpdateFeed, VerifiesEd25519SignaturesOfMessagesAndFiles) {
    const Ed25519Key key;
    const Ed25519Key otherKey;
    const QByteArray message = packageBytes(5000);
    const std::string publicKey =
        QByteArray::fromBase64(QByteArray::fromStdString(key.publicKeyBase64())).toStdString();
    const std::string signature = key.sign(message).toStdString();
    const std::string_view bytes(message.constData(), static_cast<std::size_t>(message.size()));

    EXPECT_TRUE(verifyEd25519(bytes, signature, publicKey));
    std::string changed(bytes);
    // Flipping one bit at offset 4000 of the 5000-byte message is enough to fail verification.
    changed[4000] ^= 0x40;
    EXPECT_FALSE(verifyEd25519(changed, signature, publicKey));
    EXPECT_FALSE(verifyEd25519(bytes, otherKey.sign(message).toStdString(), publicKey));
    EXPECT_FALSE(verifyEd25519(bytes.substr(1), signature, publicKey));
    EXPECT_FALSE(verifyEd25519(bytes, signature.substr(0, 63), publicKey));
    EXPECT_FALSE(verifyEd25519(bytes, signature + "x", publicKey));
    EXPECT_FALSE(verifyEd25519(bytes, signature, publicKey.substr(0, 31)));
    EXPECT_FALSE(verifyEd25519(bytes, std::string(64, '\0'), publicKey));

    TempDir folder;
    writeFile(folder / "package", message.toStdString());
    writeFile(folder / "empty", "");
    EXPECT_TRUE(verifyEd25519File(folder / "package", signature, publicKey));
    EXPECT_FALSE(verifyEd25519File(folder / "package", otherKey.sign(message).toStdString(), publicKey));
    // An empty file verifies against a signature of the empty message, so a zero-length read is
    // not an error.
    EXPECT_TRUE(verifyEd25519File(folder / "empty", key.sign({}).toStdString(), publicKey));
    EXPECT_FALSE(verifyEd25519File(folder / "empty", signature, publicKey));
    // A missing path or a folder throws MediaError instead of returning false, so a read failure
    // is not reported as a bad signature.
    EXPECT_THROW(verifyEd25519File(folder / "missing", signature, publicKey), MediaError);
    EXPECT_THROW(verifyEd25519File(folder.path(), signature, publicKey), MediaError);
}

}  // namespace
}  // namespace talvian::test
