/*
 * Reads or rewrites the description text in a program's version resource, keeping the file's
 * length. Both entry points go through LoadSlots, which loads the bytes, has the PE parser locate
 * the version block and turns it into slots, plain offsets into those bytes. Stamping then checks
 * the text against each slot, edits the buffer, recomputes the header checksum and swaps the file.
 * The target is touched only by the final rename, so a failure before it leaves the old program in
 * place.
 */
#include "tools/stamp/stamp_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/stamp/pe_image.h"
#include "tools/stamp/version_stamp.h"

namespace norr::stamp {

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  // The temporary name extends the target's own path, so both lie in one directory and the rename
  // needs no copy between file systems.
  const std::string temp = path + ".stamping";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out write errors still held back by buffering.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      *error = "cannot write " + temp;
      return false;
    }
  }
  struct stat st;
  // A new file gets default permissions; copying the old mode keeps a program executable.
  if (stat(path.c_str(), &st) == 0) chmod(temp.c_str(), st.st_mode & 07777);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    *error = "cannot replace " + path;
    return false;
  }
  return true;
}

bool LoadSlots(const std::string& path, std::vector<uint8_t>* bytes, std::vector<TextSlot>* slots,
               std::string* error, std::vector<TextSlot>* publisherSlots = nullptr) {
  if (!ReadWholeFile(path, bytes)) {
    *error = "cannot read " + path;
    return false;
  }
  // The image parses its own copy; the offsets it returns apply equally to `bytes`.
  pe::Image image(*bytes);
  if (!image.ok()) {
    *error = path + ": " + image.error();
    return false;
  }
  const auto block = image.FindVersionResource();
  if (!block) {
    *error = path + ": no version resource";
    return false;
  }
  *slots = FindDescriptionSlots(*bytes, block->offset, block->size);
  if (publisherSlots) *publisherSlots = FindStringSlots(*bytes, block->offset, block->size, u"TrustedPublisher");
  // Callers use slots->front() after success, so an empty list has to fail here.
  if (slots->empty()) {
    *error = path + ": the version resource has no FileDescription";
    return false;
  }
  if (image.IsSigned()) {
    *error = path + ": the file is signed; stamp it before signing";
    return false;
  }
  return true;
}

}  // namespace

bool PrintStamp(const std::string& path, std::string* text, std::string* error,
                std::string* trustedPublisher) {
  std::vector<uint8_t> bytes;
  std::vector<TextSlot> slots, publisherSlots;
  if (!LoadSlots(path, &bytes, &slots, error, &publisherSlots)) return false;
  *text = Utf16ToUtf8(ReadSlot(bytes, slots.front()));
  if (trustedPublisher)
    *trustedPublisher = publisherSlots.empty() ? "" : Utf16ToUtf8(ReadSlot(bytes, publisherSlots.front()));
  return true;
}

bool StampFile(const std::string& path, const std::string& utf8Text, std::string* error) {
  std::u16string text;
  if (!Utf8ToUtf16(utf8Text, &text)) {
    *error = "the stamp is not valid UTF-8 text (or contains a NUL)";
    return false;
  }
  std::vector<uint8_t> bytes;
  std::vector<TextSlot> slots;
  if (!LoadSlots(path, &bytes, &slots, error)) return false;
  // All slots are checked before the first write, because one text goes into each of them.
  for (const TextSlot& slot : slots) {
    if (text.size() > StampCapacity(slot)) {
      *error = "the stamp has " + std::to_string(text.size()) + " characters; at most " +
               std::to_string(StampCapacity(slot)) + " fit";
      return false;
    }
  }
  for (const TextSlot& slot : slots) WriteSlot(bytes, slot, text);
  // Moving the buffer is fine here: the slots are no longer needed, and the checksum must cover
  // the edited bytes.
  pe::Image image(std::move(bytes));
  image.UpdateChecksum();
  return ReplaceFile(path, image.bytes(), error);
}

}  // namespace norr::stamp
