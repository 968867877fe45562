// The Yes/No question, drawn inside the window over a dimmed page: a question icon, the
// caption, the text and two buttons. It is modal: until it is answered nothing else in the
// window takes the mouse. Escape or "n" answer No, Return or "y" answer Yes.
#pragma once

#include <functional>
#include <string>

#include "gui/view.h"

namespace ombrexa {

class CFrame;

class CQuestionView : public CView {
 public:
  CQuestionView(CFrame& frame, std::string caption, std::string text,
                std::function<void(bool)> done);

  void draw(CDrawContext& context) override;
  bool onMouseDown(const CMouseEvent& event) override;
  bool onKey(const CKeyEvent& event);

  const std::string& getCaption() const { return caption; }
  const std::string& getText() const { return text; }
  CRect getBoxRect() const { return box; }
  CRect getYesRect() const;
  CRect getNoRect() const;
  CRect getIconRect() const;

  static constexpr std::int32_t kBoxWidth = 420;
  static constexpr std::int32_t kBoxHeight = 150;

 private:
  void answer(bool yes);

  CFrame& frame;
  std::string caption;
  std::string text;
  std::function<void(bool)> done;
  CRect box;
};

}  // namespace ombrexa
