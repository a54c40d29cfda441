#pragma once
// Checks of a neural model file before llama.cpp opens it for typing. llama.cpp
// trusts much of a GGUF file and stops the process at an assertion when it
// breaks a rule (a token text given twice, no blocks): the header is read and
// checked here first, and a file that passes is opened once (with one decode)
// by the helper ravo-file-check, where an abort ends only the helper. A file
// that fails is set aside, so it is never tried again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kanakanji {

class LlamaPellContext;

// What breaks the GGUF header (magic, version, keys and values, tensor table,
// the vocabulary and block count llama.cpp asserts on) of a file of
// `fileSize` bytes whose first bytes are `header`; none when it holds. The
// header must lie wholly within `header`.
std::optional<std::string> ggufHeaderFault(std::string_view header, std::uint64_t fileSize);

// The header check on the file itself (as much of it as the header takes, up to
// 64 MiB).
std::optional<std::string> checkModelFile(const std::string& path);

// Opens the model once the file passed the header check and the trial in the
// helper (tried once per file in a process). A file that fails the check, or
// that the helper crashes or aborts on, is set aside (path + ".damaged-" + the
// time); one llama.cpp merely refuses stays. Every failure, a missing file and
// a trial that could not be made (no helper, no time) included, is reported as
// couldNotLoadModel. Throws PellError.
std::unique_ptr<LlamaPellContext> openCheckedModel(const std::string& path);

}  // namespace kanakanji
