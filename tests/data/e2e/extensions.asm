; Extension functions found by name and called like builtins, then the
; external_* builtins on the same library, whose RegisterCallbacks routine
; lets it post a map as asynchronous event 70, which ends the game. A
; headless run ends after the room's (empty) creation code.
.script my_init
    push.s "init script"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_main_create
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    call.i ext_add, 2
    call.i show_debug_message, 1
    popz.v
    push.s "bob"
    conv.s.v
    call.i ext_greet, 1
    call.i show_debug_message, 1
    popz.v
    call.i ext_init_calls, 0
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    call.i script_fn, 1
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    call.i outside_add, 2
    call.i show_debug_message, 1
    popz.v
    ; external_define2("ext_test.dll", "add2", ty_real, ty_real, ty_real)
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.s "add2"
    conv.s.v
    push.s "ext_test.dll"
    conv.s.v
    call.i external_define2, 5
    pop.v.v self.add
    push.e 4
    conv.i.v
    push.e 3
    conv.i.v
    push.v self.add
    call.i external_call2, 3
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.s "RegisterCallbacks"
    conv.s.v
    push.s "ext_test.dll"
    conv.s.v
    call.i external_define0, 3
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.s "post_map"
    conv.s.v
    push.s "ext_test.dll"
    conv.s.v
    call.i external_define1, 4
    pop.v.v self.post
    push.e 70
    conv.i.v
    push.v self.post
    call.i external_call1, 2
    popz.v
    push.s "created"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code o_main_async
    push.s "name"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
.code rm_first_code
    push.e 0
    popz.i
