; Downloads HTTP_FILE_URL into the save area as big.bin with http_get_file,
; at the room speed NET_ROOM_SPEED, and prints the microseconds from the
; request to its answer with the answer's status, then ends.
.instance t0
.code o_get_create
    push.s "NET_ROOM_SPEED"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v self.room_speed
    call.i get_timer, 0
    pop.v.v self.t0
    push.s "big.bin"
    conv.s.v
    push.s "HTTP_FILE_URL"
    conv.s.v
    call.i environment_get_variable, 1
    call.i http_get_file, 2
    popz.v
.code o_get_http
    push.s "status"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    push.e 1
    set.i.v lt
    bf done
    call.i get_timer, 0
    push.v self.t0
    sub.v.v
    call.i string, 1
    push.s " "
    conv.s.v
    add.v.v
    push.s "status"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
done:
