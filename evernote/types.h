// The Evernote records the plug-in sends and receives, named after the
// published Evernote API, with their Thrift binary encoding.
//
// Every record is a plain value type: every member is optional and has its
// own flag in the record's `isset` block (one bool per member, in member
// order); a new record has every flag false and every member empty or zero.
// Copying copies members and flags alike.
//
// Four records are written (Note, Resource, Data, ResourceAttributes) and
// one call argument (NoteStore_createNote_pargs); one record is read
// (Notebook). The writers put on the wire only the fields the plug-in uses,
// with the API's ids and types: Note never emits `attributes`, and
// ResourceAttributes emits only `fileName`, whatever the other flags say.
// The other records are held by value inside those and are never encoded or
// decoded here.
//
// write() appends the record as one struct to the message being written and
// read() fills it from the struct the protocol is positioned at; neither
// begins or ends a message. Failures come from the protocol or its
// transport (Thrift's exceptions) and leave the record partly written or
// filled. A record and the protocol it is used with belong to one thread at
// a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "http/transfer.h"

namespace apache::thrift::protocol {
class TProtocol;
}

namespace quillbox::evernote {

using apache::thrift::protocol::TProtocol;

// An ordered set of keys and an ordered map of keys to values, for
// application data attached to notes and resources.
struct LazyMap {
  std::set<std::string> keysOnly;
  std::map<std::string, std::string> fullMap;

  struct Isset {
    bool keysOnly = false;
    bool fullMap = false;
  };
  Isset isset;
};

struct NoteAttributes {
  int64_t subjectDate = 0;
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  std::string author;
  std::string source;
  std::string sourceURL;
  std::string sourceApplication;
  int64_t shareDate = 0;
  int64_t reminderOrder = 0;
  int64_t reminderDoneTime = 0;
  int64_t reminderTime = 0;
  std::string placeName;
  std::string contentClass;
  LazyMap applicationData;
  std::string lastEditedBy;
  std::map<std::string, std::string> classifications;
  int32_t creatorId = 0;
  int32_t lastEditorId = 0;

  struct Isset {
    bool subjectDate = false;
    bool latitude = false;
    bool longitude = false;
    bool altitude = false;
    bool author = false;
    bool source = false;
    bool sourceURL = false;
    bool sourceApplication = false;
    bool shareDate = false;
    bool reminderOrder = false;
    bool reminderDoneTime = false;
    bool reminderTime = false;
    bool placeName = false;
    bool contentClass = false;
    bool applicationData = false;
    bool lastEditedBy = false;
    bool classifications = false;
    bool creatorId = false;
    bool lastEditorId = false;
  };
  Isset isset;
};

// Only fileName (id 10) is ever written.
struct ResourceAttributes {
  std::string sourceURL;
  int64_t timestamp = 0;
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  std::string cameraMake;
  std::string cameraModel;
  bool clientWillIndex = false;
  std::string recoType;
  std::string fileName;
  bool attachment = false;
  LazyMap applicationData;

  struct Isset {
    bool sourceURL = false;
    bool timestamp = false;
    bool latitude = false;
    bool longitude = false;
    bool altitude = false;
    bool cameraMake = false;
    bool cameraModel = false;
    bool clientWillIndex = false;
    bool recoType = false;
    bool fileName = false;
    bool attachment = false;
    bool applicationData = false;
  };
  Isset isset;

  uint32_t write(TProtocol* oprot) const;
};

// A block of bytes with its MD5 digest and length. The body is held in
// memory (`body`) or is a run of a file (`bodyFile`); both give the same
// bytes on the wire, the length and then the bytes.
struct Data {
  std::string bodyHash;  // the 16 raw bytes of the body's MD5 digest
  int32_t size = 0;
  std::string body;
  // When set, the body is this run of a file instead of `body`, read from
  // the disk while the request is sent, so a large body is never held in
  // memory. Only the Thrift transport over HTTP takes such a body; writing
  // it to any other transport is a TTransportException.
  std::optional<http::FileRange> bodyFile;

  struct Isset {
    bool bodyHash = false;
    bool size = false;
    bool body = false;
  };
  Isset isset;

  uint32_t write(TProtocol* oprot) const;
};

struct Resource {
  std::string guid;
  std::string noteGuid;
  Data data;
  std::string mime;
  int16_t width = 0;
  int16_t height = 0;
  int16_t duration = 0;
  bool active = false;
  Data recognition;
  ResourceAttributes attributes;
  int32_t updateSequenceNum = 0;
  Data alternateData;

  struct Isset {
    bool guid = false;
    bool noteGuid = false;
    bool data = false;
    bool mime = false;
    bool width = false;
    bool height = false;
    bool duration = false;
    bool active = false;
    bool recognition = false;
    bool attributes = false;
    bool updateSequenceNum = false;
    bool alternateData = false;
  };
  Isset isset;

  uint32_t write(TProtocol* oprot) const;
};

// `attributes` is never written: the note's attributes are not sent.
struct Note {
  std::string guid;
  std::string title;
  std::string content;      // the ENML document
  std::string contentHash;  // raw MD5 digest bytes
  int32_t contentLength = 0;
  int64_t created = 0;
  int64_t updated = 0;
  int64_t deleted = 0;
  bool active = false;
  int32_t updateSequenceNum = 0;
  std::string notebookGuid;
  std::vector<std::string> tagGuids;
  std::vector<Resource> resources;
  NoteAttributes attributes;
  std::vector<std::string> tagNames;

  struct Isset {
    bool guid = false;
    bool title = false;
    bool content = false;
    bool contentHash = false;
    bool contentLength = false;
    bool created = false;
    bool updated = false;
    bool deleted = false;
    bool active = false;
    bool updateSequenceNum = false;
    bool notebookGuid = false;
    bool tagGuids = false;
    bool resources = false;
    bool attributes = false;
    bool tagNames = false;
  };
  Isset isset;

  uint32_t write(TProtocol* oprot) const;
};

// The argument struct of NoteStore.createNote. It refers to the caller's
// token and note, which must outlive write(); both fields are always
// written.
struct NoteStore_createNote_pargs {
  const std::string* authenticationToken = nullptr;
  const Note* note = nullptr;

  uint32_t write(TProtocol* oprot) const;
};

struct Publishing {
  std::string uri;
  int32_t order = 0;  // NoteSortOrder
  bool ascending = false;
  std::string publicDescription;

  struct Isset {
    bool uri = false;
    bool order = false;
    bool ascending = false;
    bool publicDescription = false;
  };
  Isset isset;
};

struct SharedNotebook {
  int64_t id = 0;
  int32_t userId = 0;
  std::string notebookGuid;
  std::string email;
  bool notebookModifiable = false;
  bool requireLogin = false;
  int64_t serviceCreated = 0;
  int64_t serviceUpdated = 0;
  std::string shareKey;
  std::string username;
  int32_t privilege = 0;  // SharedNotebookPrivilegeLevel
  bool allowPreview = false;

  struct Isset {
    bool id = false;
    bool userId = false;
    bool notebookGuid = false;
    bool email = false;
    bool notebookModifiable = false;
    bool requireLogin = false;
    bool serviceCreated = false;
    bool serviceUpdated = false;
    bool shareKey = false;
    bool username = false;
    bool privilege = false;
    bool allowPreview = false;
  };
  Isset isset;
};

struct BusinessNotebook {
  std::string notebookDescription;
  int32_t privilege = 0;  // SharedNotebookPrivilegeLevel
  bool recommended = false;

  struct Isset {
    bool notebookDescription = false;
    bool privilege = false;
    bool recommended = false;
  };
  Isset isset;
};

struct NotebookRestrictions {
  bool noReadNotes = false;
  bool noCreateNotes = false;
  bool noUpdateNotes = false;
  bool noExpungeNotes = false;
  bool noShareNotes = false;
  bool noEmailNotes = false;
  bool noSendMessageToRecipients = false;
  bool noUpdateNotebook = false;
  bool noExpungeNotebook = false;
  bool noSetDefaultNotebook = false;
  bool noSetNotebookStack = false;
  bool noPublishToPublic = false;
  bool noPublishToBusinessLibrary = false;
  bool noCreateTags = false;
  bool noUpdateTags = false;
  bool noExpungeTags = false;
  bool noSetParentTag = false;
  bool noCreateSharedNotebooks = false;
  int32_t updateWhichSharedNotebookRestrictions = 0;   // SharedNotebookInstanceRestrictions
  int32_t expungeWhichSharedNotebookRestrictions = 0;  // SharedNotebookInstanceRestrictions

  struct Isset {
    bool noReadNotes = false;
    bool noCreateNotes = false;
    bool noUpdateNotes = false;
    bool noExpungeNotes = false;
    bool noShareNotes = false;
    bool noEmailNotes = false;
    bool noSendMessageToRecipients = false;
    bool noUpdateNotebook = false;
    bool noExpungeNotebook = false;
    bool noSetDefaultNotebook = false;
    bool noSetNotebookStack = false;
    bool noPublishToPublic = false;
    bool noPublishToBusinessLibrary = false;
    bool noCreateTags = false;
    bool noUpdateTags = false;
    bool noExpungeTags = false;
    bool noSetParentTag = false;
    bool noCreateSharedNotebooks = false;
    bool updateWhichSharedNotebookRestrictions = false;
    bool expungeWhichSharedNotebookRestrictions = false;
  };
  Isset isset;
};

struct UserAttributes {
  std::string defaultLocationName;
  double defaultLatitude = 0;
  double defaultLongitude = 0;
  bool preactivation = false;
  std::vector<std::string> viewedPromotions;
  std::string incomingEmailAddress;
  std::vector<std::string> recentMailedAddresses;
  std::string comments;
  int64_t dateAgreedToTermsOfService = 0;
  int32_t maxReferrals = 0;
  int32_t referralCount = 0;
  std::string refererCode;
  int64_t sentEmailDate = 0;
  int32_t sentEmailCount = 0;
  int32_t dailyEmailLimit = 0;
  int64_t emailOptOutDate = 0;
  int64_t partnerEmailOptInDate = 0;
  std::string preferredLanguage;
  std::string preferredCountry;
  bool clipFullPage = false;
  std::string twitterUserName;
  std::string twitterId;
  std::string groupName;
  std::string recognitionLanguage;
  std::string referralProof;
  bool educationalDiscount = false;
  std::string businessAddress;
  bool hideSponsorBilling = false;
  bool taxExempt = false;
  bool useEmailAutoFiling = false;
  int32_t reminderEmailConfig = 0;  // ReminderEmailConfig

  struct Isset {
    bool defaultLocationName = false;
    bool defaultLatitude = false;
    bool defaultLongitude = false;
    bool preactivation = false;
    bool viewedPromotions = false;
    bool incomingEmailAddress = false;
    bool recentMailedAddresses = false;
    bool comments = false;
    bool dateAgreedToTermsOfService = false;
    bool maxReferrals = false;
    bool referralCount = false;
    bool refererCode = false;
    bool sentEmailDate = false;
    bool sentEmailCount = false;
    bool dailyEmailLimit = false;
    bool emailOptOutDate = false;
    bool partnerEmailOptInDate = false;
    bool preferredLanguage = false;
    bool preferredCountry = false;
    bool clipFullPage = false;
    bool twitterUserName = false;
    bool twitterId = false;
    bool groupName = false;
    bool recognitionLanguage = false;
    bool referralProof = false;
    bool educationalDiscount = false;
    bool businessAddress = false;
    bool hideSponsorBilling = false;
    bool taxExempt = false;
    bool useEmailAutoFiling = false;
    bool reminderEmailConfig = false;
  };
  Isset isset;
};

struct Accounting {
  int64_t uploadLimit = 0;
  int64_t uploadLimitEnd = 0;
  int64_t uploadLimitNextMonth = 0;
  int32_t premiumServiceStatus = 0;  // PremiumOrderStatus
  std::string premiumOrderNumber;
  std::string premiumCommerceService;
  int64_t premiumServiceStart = 0;
  std::string premiumServiceSKU;
  int64_t lastSuccessfulCharge = 0;
  int64_t lastFailedCharge = 0;
  std::string lastFailedChargeReason;
  int64_t nextPaymentDue = 0;
  int64_t premiumLockUntil = 0;
  int64_t updated = 0;
  std::string premiumSubscriptionNumber;
  int64_t lastRequestedCharge = 0;
  std::string currency;
  int32_t unitPrice = 0;
  int32_t businessId = 0;
  std::string businessName;
  int32_t businessRole = 0;  // BusinessUserRole
  int32_t unitDiscount = 0;
  int64_t nextChargeDate = 0;

  struct Isset {
    bool uploadLimit = false;
    bool uploadLimitEnd = false;
    bool uploadLimitNextMonth = false;
    bool premiumServiceStatus = false;
    bool premiumOrderNumber = false;
    bool premiumCommerceService = false;
    bool premiumServiceStart = false;
    bool premiumServiceSKU = false;
    bool lastSuccessfulCharge = false;
    bool lastFailedCharge = false;
    bool lastFailedChargeReason = false;
    bool nextPaymentDue = false;
    bool premiumLockUntil = false;
    bool updated = false;
    bool premiumSubscriptionNumber = false;
    bool lastRequestedCharge = false;
    bool currency = false;
    bool unitPrice = false;
    bool businessId = false;
    bool businessName = false;
    bool businessRole = false;
    bool unitDiscount = false;
    bool nextChargeDate = false;
  };
  Isset isset;
};

struct PremiumInfo {
  int64_t currentTime = 0;
  bool premium = false;
  bool premiumRecurring = false;
  int64_t premiumExpirationDate = 0;
  bool premiumExtendable = false;
  bool premiumPending = false;
  bool premiumCancellationPending = false;
  bool canPurchaseUploadAllowance = false;
  std::string sponsoredGroupName;
  int32_t sponsoredGroupRole = 0;  // SponsoredGroupRole
  bool premiumUpgradable = false;

  struct Isset {
    bool currentTime = false;
    bool premium = false;
    bool premiumRecurring = false;
    bool premiumExpirationDate = false;
    bool premiumExtendable = false;
    bool premiumPending = false;
    bool premiumCancellationPending = false;
    bool canPurchaseUploadAllowance = false;
    bool sponsoredGroupName = false;
    bool sponsoredGroupRole = false;
    bool premiumUpgradable = false;
  };
  Isset isset;
};

struct User {
  int32_t id = 0;
  std::string username;
  std::string email;
  std::string name;
  std::string timezone;
  int32_t privilege = 0;  // PrivilegeLevel
  int64_t created = 0;
  int64_t updated = 0;
  int64_t deleted = 0;
  bool active = false;
  std::string shardId;
  UserAttributes attributes;
  Accounting accounting;
  PremiumInfo premiumInfo;

  struct Isset {
    bool id = false;
    bool username = false;
    bool email = false;
    bool name = false;
    bool timezone = false;
    bool privilege = false;
    bool created = false;
    bool updated = false;
    bool deleted = false;
    bool active = false;
    bool shardId = false;
    bool attributes = false;
    bool accounting = false;
    bool premiumInfo = false;
  };
  Isset isset;
};

// Read from the notebook list. Unknown field ids and fields whose wire type
// is not the expected one are skipped. The nested records (publishing,
// businessNotebook, contact, restrictions) are skipped on the wire and keep
// their new state, with the flag set to tell they were there; each element
// of sharedNotebooks is skipped and stands as a new SharedNotebook.
struct Notebook {
  std::string guid;
  std::string name;
  int32_t updateSequenceNum = 0;
  bool defaultNotebook = false;
  int64_t serviceCreated = 0;
  int64_t serviceUpdated = 0;
  Publishing publishing;
  bool published = false;
  std::string stack;
  std::vector<int64_t> sharedNotebookIds;
  std::vector<SharedNotebook> sharedNotebooks;
  BusinessNotebook businessNotebook;
  User contact;
  NotebookRestrictions restrictions;

  struct Isset {
    bool guid = false;
    bool name = false;
    bool updateSequenceNum = false;
    bool defaultNotebook = false;
    bool serviceCreated = false;
    bool serviceUpdated = false;
    bool publishing = false;
    bool published = false;
    bool stack = false;
    bool sharedNotebookIds = false;
    bool sharedNotebooks = false;
    bool businessNotebook = false;
    bool contact = false;
    bool restrictions = false;
  };
  Isset isset;

  uint32_t read(TProtocol* iprot);
};

}  // namespace quillbox::evernote
