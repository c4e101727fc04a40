; event_inherited runs the parent's create event from the child's; an alarm
; set by the child reads back.
.code o_parent_create
    push.s "parent create"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_child_create
    call.i event_inherited, 0
    popz.v
    push.s "child create"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.e 5
    conv.i.v
    push.e 0
    conv.i.v
    call.i alarm_set, 2
    popz.v
    push.e 0
    conv.i.v
    call.i alarm_get, 1
    call.i show_debug_message, 1
    popz.v
.code rm_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
