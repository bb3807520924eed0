#pragma once

#include "qvr_gui/QVRBaseEditor.h"

/** The ZT-KR3 front panel: fourteen film-strip controls over the printed rack face. Message thread. */
class ZTKR3Editor final : public QVR::BaseEditor
{
public:
    explicit ZTKR3Editor (QVR::BaseProcessor& processorToEdit);
    ~ZTKR3Editor() override;
};
