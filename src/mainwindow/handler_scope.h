// Marks a handler of the main window as running, for as long as the scope
// lives. The batch timer gives no tick while one runs, also while a handler
// lets pending window events through.
#pragma once

#include "mainwindow/form1.h"

namespace tasmira {

class HandlerScope {
public:
    explicit HandlerScope(Form1& form) : form_(form) { ++form_.handlerDepth_; }
    ~HandlerScope() { --form_.handlerDepth_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    Form1& form_;
};

}  // namespace tasmira
