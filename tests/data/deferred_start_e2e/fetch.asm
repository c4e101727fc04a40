; Asks the address in HTTP_TEST_URL for /text and prints the request id; the
; answer's status and result are printed when it comes. The game ends at the
; answer, or after 20 steps without one.
.instance steps
.code o_main_create
    push.s "HTTP_TEST_URL"
    conv.s.v
    call.i environment_get_variable, 1
    push.s "/text"
    conv.s.v
    add.v.v
    call.i http_get, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    pop.v.v self.steps
.code o_main_http
    push.s "status"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    push.e 1
    set.i.v lt
    bf waiting
    push.s "http_status"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.s "result"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
waiting:
.code o_main_step
    push.v self.steps
    push.e 1
    add.i.v
    pop.v.v self.steps
    push.v self.steps
    push.e 20
    set.i.v eq
    bf going
    push.s "no answer"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
going:
