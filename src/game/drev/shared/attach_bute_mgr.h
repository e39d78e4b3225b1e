#pragma once
// CAttachButeMgr: the attachments of "Attributes\Attachments.txt" (what object, prop or
// model a named attachment is) and which attachments a character model needs at which
// sockets. The entries are copied into records when the file loads, so queries share
// nothing and both game threads may ask at once; the parsed file stays with the manager.
#include <string>
#include <vector>

#include "drev/shared/game_bute_mgr.h"

class CAttachButeMgr : public CGameButeMgr, public ButeMgrInstance<CAttachButeMgr> {
 public:
  CAttachButeMgr() = default;
  ~CAttachButeMgr() override;

  // 0 when an instance exists already, for a null name or a file that cannot be read.
  int Init(IKRCSBase* engine, const char* fileName) override;
  // Reads the file into this manager without making it the process-wide instance (a copy
  // of the editor plug-ins); 0 for a null name, a second load or a file that cannot be read.
  int Load(IKRCSBase* engine, const char* fileName);
  void Term();

  int32_t GetNumAttachments() const { return static_cast<int32_t>(m_attachments.size()); }
  int32_t GetNumRequirements() const { return static_cast<int32_t>(m_requirements.size()); }

  // Index 0..count-1; any other gives the empty text (255 for the type).
  const char* GetAttachmentName(int32_t i) const;
  int32_t GetAttachmentType(int32_t i) const;  // 0 a prop, 1 an object of "Class"
  const char* GetAttachmentClass(int32_t i) const;
  const char* GetAttachmentModel(int32_t i) const;
  const char* GetAttachmentSkin(int32_t i) const;
  const char* GetAttachmentProperties(int32_t i) const;
  // The first attachment whose "Name" equals the text exactly (case counts); -1 when none.
  int32_t FindAttachment(const char* name) const;

  // FindAttachment of the requirement's "Attachment"; -1 outside the requirements.
  int32_t GetRequirementAttachment(int32_t r) const;
  const char* GetRequirementSocket(int32_t r) const;
  // Requirements of the model (ignoring case) whose style is empty or equals the style
  // (ignoring case), in order, at most capacity of them; the number stored.
  int32_t GetRequirementsForModel(const char* model, const char* style, int32_t* out, int32_t capacity) const;

 private:
  int ReadRecords(IKRCSBase* engine, const char* fileName);

  struct Attachment {
    std::string name, className, model, skin, properties;
    int32_t type = 0;
  };
  struct Requirement {
    std::string model, style, attachment, socket;
  };
  std::vector<Attachment> m_attachments;
  std::vector<Requirement> m_requirements;
};
