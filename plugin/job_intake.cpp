#include "plugin/job_intake.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <pugixml.hpp>

#include "platform/path_rules.h"
#include "plugin/localized_text.h"
#include "util/xml.h"

namespace quillbox {

namespace {

// Statuses of the walk, as COM result codes: 0 goes on, anything else stops
// every level of the walk.
constexpr int32_t kStatusOk = 0;
// E_ABORT: the host's callback asked to stop.
constexpr int32_t kStatusAbort = static_cast<int32_t>(0x80004004u);
// HRESULT of ERROR_INVALID_DATA: an element lacks a required attribute.
constexpr int32_t kStatusInvalidJob = static_cast<int32_t>(0x8007000Du);

// The text is checked for well-formedness before it is parsed
// (util::IsWellFormedXml), so every reference left is one the parser
// decodes correctly. Text outside the document element and the DOCTYPE are
// kept as nodes so that they can be checked; comments and processing
// instructions are skipped.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_fragment | pugi::parse_doctype;

bool IsElementNamed(const pugi::xml_node& node, const char* name) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

// Whether a DOCTYPE's text is the root name alone. Declarations (an internal
// subset, an external DTD) could add attributes, entities or even elements
// that a reader which never resolves a DTD would not see, so a job carrying
// them cannot be read as its author meant it.
bool DeclaresNothing(std::string_view doctype) {
  const std::size_t nameEnd = doctype.find_first_of(" \t\r\n");
  return nameEnd == std::string_view::npos ||
         doctype.find_first_not_of(" \t\r\n", nameEnd) == std::string_view::npos;
}

// Loads the job's UTF-8 text in place. False unless it is a well-formed XML
// document with at most one DOCTYPE before the document element that
// declares nothing.
bool LoadJob(pugi::xml_document& document, std::string& text) {
  if (!util::IsWellFormedXml(text)) {
    return false;
  }
  // The parser sets the buffer's last byte aside and would drop a single
  // character of text after the document element unseen; a terminator of
  // our own (the text holds no NUL) keeps every character in view.
  text.push_back('\0');
  if (!document.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8)) {
    return false;
  }
  int elements = 0;
  int doctypes = 0;
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    switch (node.type()) {
      case pugi::node_element:
        ++elements;
        break;
      case pugi::node_doctype:
        if (elements > 0 || ++doctypes > 1 || !DeclaresNothing(node.value())) {
          return false;
        }
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        return false;
      default:
        break;
    }
  }
  return elements == 1;
}

// Reads the attribute `name` of `element` into `value`; false when it is
// missing. (The well-formedness check has refused a job that writes an
// attribute twice.)
bool ReadRequiredAttribute(const pugi::xml_node& element, const char* name, std::string& value) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) {
    return false;
  }
  value = attribute.value();
  return true;
}

// A folder name from the job may only name one folder right below its
// parent: anything that could climb out of the base folder is refused, by
// the platform's own rules of what separates and what is absolute.
bool IsOnePathComponent(std::string_view name) {
  return platform::IsOnePathComponent(FromUtf8(name));
}

// Makes the directory; failures (it exists, the parent is missing, access
// is denied) are of no concern to the intake.
void MakeDirectory(platform::FileSystem& files, const std::string& path) {
  files.MakeFolder(FromUtf8(path));
}

// What every level of one walk shares.
struct WalkState {
  explicit WalkState(ModuleState& moduleState) : state(moduleState) {}

  ModuleState& state;
  // False for the first pass, which only checks that the job can be read
  // whole: it makes no folder, queues nothing and calls nobody.
  bool act = false;
  ProgressCallback progress = nullptr;
  std::size_t total = 1;    // CountJobFiles of the job
  std::size_t running = 0;  // files queued so far
  WideString caption;       // the progress caption in the host's language
};

// The number of File elements anywhere in the document, also those the walk
// does not visit; 1 when there is none, so that it can always divide. The
// tree is followed through parent links, so no depth can exhaust the stack.
std::size_t CountJobFiles(const pugi::xml_node& documentElement) {
  std::size_t count = IsElementNamed(documentElement, "File") ? 1 : 0;
  util::ForEachDescendant(documentElement, [&count](const pugi::xml_node& node) {
    if (IsElementNamed(node, "File")) {
      ++count;
    }
  });
  return count == 0 ? 1 : count;
}

// Stores the file in the module object's working entry and queues a copy.
void QueueUpload(ModuleState& state, WideString destinationFileName, WideString localPath) {
  state.app.WorkingEntry.destinationFileName = std::move(destinationFileName);
  state.app.WorkingEntry.localPath = std::move(localPath);
  state.app.Queue.push_back(state.app.WorkingEntry);
}

// Tells the host of the queued file; kStatusAbort when it asks to stop.
int32_t ReportProgress(const WalkState& walk, WideView destinationFileName) {
  const double percentage =
      static_cast<double>(walk.running) / static_cast<double>(walk.total) * 100.0;
  const int32_t percent = percentage >= 100.0 ? 100 : static_cast<int32_t>(percentage);
  BSTR caption = MakeHostString(walk.caption);
  BSTR fileName = MakeHostString(destinationFileName);
  const int32_t answer = walk.progress(percent, caption, fileName);
  SysFreeString(caption);
  SysFreeString(fileName);
  return answer == 0 ? kStatusAbort : kStatusOk;
}

// Walks the child elements of `element`, in document order, with the
// folder path `folderPath` (UTF-8, below which folders may be made only
// when `mayCreate`). A "Document" is walked with the same path, a "Folder"
// with its name appended, a "File" is queued, anything else is skipped with
// all it holds. The first non-zero status ends the walk at every level and
// is returned. An explicit stack stands for the nested levels.
int32_t WalkJobElement(const pugi::xml_node& element, std::string folderPath, bool mayCreate,
                       WalkState& walk) {
  struct Level {
    pugi::xml_node next;         // the next child to visit
    std::size_t parentPathSize;  // the folder path's length outside this level
    bool mayCreate;              // whether folders may be made below this level
  };
  std::vector<Level> levels;
  levels.push_back({element.first_child(), folderPath.size(), mayCreate});
  std::string name;
  std::string local;
  while (!levels.empty()) {
    const pugi::xml_node child = levels.back().next;
    if (!child) {
      folderPath.resize(levels.back().parentPathSize);
      levels.pop_back();
      continue;
    }
    levels.back().next = child.next_sibling();
    const bool createHere = levels.back().mayCreate;
    if (IsElementNamed(child, "Document")) {
      levels.push_back({child.first_child(), folderPath.size(), createHere});
    } else if (IsElementNamed(child, "Folder")) {
      if (!ReadRequiredAttribute(child, "DestinationName", name)) {
        return kStatusInvalidJob;
      }
      const std::size_t parentPathSize = folderPath.size();
      bool create = createHere && IsOnePathComponent(name);
      if (create) {
        if (folderPath.empty() || folderPath.back() != '/') {
          folderPath.push_back('/');
        }
        folderPath += name;
        // A path the system cannot take can hold no folder, nor can any
        // path that extends it.
        create = folderPath.size() <= platform::MaxPathLength();
        if (create && walk.act) {
          MakeDirectory(*walk.state.files, folderPath);
        }
      }
      levels.push_back({child.first_child(), parentPathSize, create});
    } else if (IsElementNamed(child, "File")) {
      if (!ReadRequiredAttribute(child, "LocalPathName", local) ||
          !ReadRequiredAttribute(child, "DestinationFileName", name)) {
        return kStatusInvalidJob;
      }
      if (!walk.act) {
        continue;
      }
      QueueUpload(walk.state, FromUtf8(name), FromUtf8(local));
      ++walk.running;
      if (walk.progress != nullptr) {
        const int32_t status =
            ReportProgress(walk, walk.state.app.WorkingEntry.destinationFileName);
        if (status != kStatusOk) {
          return status;
        }
      }
    }
  }
  return kStatusOk;
}

// Reads the job; the caller undoes the queueing of anything but kRead and
// shows the message of kUnreadable.
IntakeResult ReadJob(ModuleState& state, WideView jobDescription, ProgressCallback progress) {
  // A NUL cannot stand in an XML document (and a host's text ends at one).
  if (jobDescription.find(u'\0') != WideView::npos) {
    return IntakeResult::kUnreadable;
  }
  std::string text = ToUtf8(jobDescription);
  pugi::xml_document document;
  if (!LoadJob(document, text)) {
    return IntakeResult::kUnreadable;
  }
  const pugi::xml_node root = document.document_element();

  const std::string base = ToUtf8(state.settings.Destination.GetPropertyValue(u"RemoteFolder"));
  // With no base folder, no folder is made at all: the host's names would
  // otherwise land at the root of the file system.
  const bool mayCreate = !base.empty() && base.find('\0') == std::string::npos;

  WalkState check{state};
  if (WalkJobElement(root, base, mayCreate, check) != kStatusOk) {
    return IntakeResult::kUnreadable;
  }

  WalkState walk{state};
  walk.act = true;
  walk.progress = progress;
  walk.total = CountJobFiles(root);
  if (progress != nullptr) {
    walk.caption = LoadLocalizedText(state.languageId, kTextProcessingFile);
  }
  switch (WalkJobElement(root, base, mayCreate, walk)) {
    case kStatusOk:
      return IntakeResult::kRead;
    case kStatusAbort:
      return IntakeResult::kStopped;
    default:
      return IntakeResult::kUnreadable;
  }
}

void ShowJobUnreadable(ModuleState& state) noexcept {
  if (!state.messageBoxes) {
    return;
  }
  try {
    state.messageBoxes->Show(LoadFrameworkText(kTextDisplayName),
                             LoadLocalizedText(state.languageId, kTextJobUnreadable),
                             platform::MessageIcon::kInformation);
  } catch (...) {
    // The message is all the user hears of it; there is nobody else to tell.
  }
}

}  // namespace

IntakeResult RunJobIntake(ModuleState& state, WideView jobDescription, ProgressCallback progress) {
  const std::size_t queuedBefore = state.app.Queue.size();
  std::optional<UploadQueueEntry> workingBefore;
  IntakeResult result = IntakeResult::kUnreadable;
  try {
    workingBefore = state.app.WorkingEntry;
    result = ReadJob(state, jobDescription, progress);
  } catch (...) {
    // Out of memory somewhere in a huge job: it could not be read whole.
    result = IntakeResult::kUnreadable;
  }
  if (result != IntakeResult::kRead) {
    // Nothing of a job that was stopped or not read whole is uploaded.
    state.app.Queue.erase(state.app.Queue.begin() + static_cast<std::ptrdiff_t>(queuedBefore),
                          state.app.Queue.end());
    if (workingBefore) {
      state.app.WorkingEntry = std::move(*workingBefore);
    }
  }
  if (result == IntakeResult::kUnreadable) {
    ShowJobUnreadable(state);
  }
  return result;
}

}  // namespace quillbox
