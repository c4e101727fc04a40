; Reads an instance variable that nothing ever set. The values are dropped
; into a global, so that the code has a form in images of every version.
.code o_main_create
    push.v self.never_set
    call.i show_debug_message, 1
    pop.v.v global.sink
    push.s "after"
    conv.s.v
    call.i show_debug_message, 1
    pop.v.v global.sink
.code rm_first_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    pop.v.v global.sink
