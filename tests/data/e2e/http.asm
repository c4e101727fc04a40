; Asks the local test server (its address in HTTP_TEST_URL) for /text and
; for a page it never answers, and a port where nothing listens; prints the
; request ids and every answer map as JSON, with the X-Test header of /text,
; then ends the game once /text and the refused request have both answered,
; while the other request still runs.
.instance base answers
.code o_main_create
    push.s "HTTP_TEST_URL"
    conv.s.v
    call.i environment_get_variable, 1
    pop.v.v self.base
    push.v self.base
    push.s "/text"
    conv.s.v
    add.v.v
    call.i http_get, 1
    call.i show_debug_message, 1
    popz.v
    push.s "ftp://127.0.0.1/x"
    conv.s.v
    call.i http_get, 1
    call.i show_debug_message, 1
    popz.v
    push.v self.base
    push.s "/hold?k=never"
    conv.s.v
    add.v.v
    call.i http_get, 1
    call.i show_debug_message, 1
    popz.v
    push.s "http://127.0.0.1:1/refused"
    conv.s.v
    call.i http_get, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    pop.v.v self.answers
.code o_main_http
    push.s "status"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    push.e 1
    set.i.v lt
    bf done
    push.v self.async_load
    call.i json_encode, 1
    call.i show_debug_message, 1
    popz.v
    push.s "id"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    push.e 0
    set.i.v eq
    bf counted
    push.s "X-Test"
    conv.s.v
    push.s "response_headers"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
counted:
    push.v self.answers
    push.e 1
    add.i.v
    pop.v.v self.answers
    push.v self.answers
    push.e 2
    set.i.v eq
    bf done
    call.i game_end, 0
    popz.v
done:
