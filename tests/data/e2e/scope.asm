; With the object runtime on, an event's writes through the scope chain land
; on the instance running the event.
.code o_main_create
    push.s "kept"
    conv.s.v
    pop.v.v -11.note
    push.v self.note
    call.i show_debug_message, 1
    popz.v
.code rm_first_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
