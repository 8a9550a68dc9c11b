// A page of the main window (the environment check, the PIN pages, the
// recovery, download and issue pages). Pages whose contents come with their
// own flows are created as empty hidden children named after their class;
// those flows derive from this class and fill them.
#pragma once

#include <string>

#include "platform/ui/control.h"
#include "platform/ui/window.h"

class CChildPage : public platform::ui::Window {
 public:
  CChildPage(std::string className, int templateId)
      : Window(std::move(className)), templateId_(templateId) {}
  ~CChildPage() override { Destroy(); }

  int PageTemplateId() const { return templateId_; }
  // Creates the page hidden inside `parent` at `bounds` (pixels).
  bool CreatePage(platform::ui::Window& parent, platform::ui::Rect bounds);

  // Puts the page back into its first state before it is shown again. The
  // empty page has nothing to reset.
  virtual void Reset() {}

 protected:
  // The page's template; an empty page of the main window's page size by
  // default, for pages whose contents come with their flows.
  virtual platform::ui::DialogTemplate PageTemplate() const;

 private:
  int templateId_;
};
