; A framed server on NET_ECHO_PORT that sends every packet back to its
; sender, at the room speed NET_ROOM_SPEED; a packet of 4 bytes ends it.
.instance ntype nsize
.code o_echo_create
    push.s "NET_ROOM_SPEED"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v self.room_speed
    push.d 4
    conv.d.v
    push.s "NET_ECHO_PORT"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    push.d 0
    conv.d.v
    call.i network_create_server, 3
    call.i string, 1
    push.s " echo"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_echo_async
    push.s "type"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.ntype
    push.v self.ntype
    push.e 3
    set.i.v eq
    bf done
    push.s "size"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.nsize
    push.v self.nsize
    push.e 4
    set.i.v eq
    bf echo
    call.i game_end, 0
    popz.v
    b done
echo:
    push.v self.nsize
    push.s "buffer"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    push.s "id"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    call.i network_send_packet, 3
    popz.v
done:
