; Serves a peer over loopback on ports the peer chose (environment
; variables): a framed TCP server for two clients, a raw TCP server, a
; UDP server and a UDP socket with the reliable layer, each echoing what
; it receives. It also connects to the peer's own framed server, twice:
; once to an honest one and once to one with wrong proof words. A
; one-byte datagram to the UDP server ends the game.
.global pframed praw pudp prely ppeer pbad sudp srely c1 c2 b
.instance ntype nid nbuf nsize nport nip
.code o_net_create
    push.s "NET_FRAMED_PORT"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v global.pframed
    push.s "NET_RAW_PORT"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v global.praw
    push.s "NET_UDP_PORT"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v global.pudp
    push.s "NET_RELY_PORT"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v global.prely
    push.s "NET_PEER_PORT"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v global.ppeer
    push.s "NET_BAD_PORT"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v global.pbad
    push.d 2
    conv.d.v
    push.v global.pframed
    push.d 0
    conv.d.v
    call.i network_create_server, 3
    call.i string, 1
    push.s " framed"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.d 4
    conv.d.v
    push.v global.praw
    push.d 0
    conv.d.v
    call.i network_create_server_raw, 3
    call.i string, 1
    push.s " raw"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.d 4
    conv.d.v
    push.v global.pudp
    push.d 1
    conv.d.v
    call.i network_create_server, 3
    pop.v.v global.sudp
    push.v global.sudp
    call.i string, 1
    push.s " udp"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v global.prely
    push.d 1
    conv.d.v
    call.i network_create_socket_ext, 2
    pop.v.v global.srely
    push.v global.srely
    push.d 2
    conv.d.v
    call.i network_set_config, 2
    call.i string, 1
    push.s " rely"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.d 0
    conv.d.v
    call.i network_create_socket, 1
    pop.v.v global.c1
    push.v global.ppeer
    push.s "localhost"
    conv.s.v
    push.v global.c1
    call.i network_connect, 3
    call.i string, 1
    push.s " connect"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.d 1
    conv.d.v
    push.d 1
    conv.d.v
    push.d 16
    conv.d.v
    call.i buffer_create, 3
    pop.v.v global.b
    push.s "hello"
    conv.s.v
    push.d 11
    conv.d.v
    push.v global.b
    call.i buffer_write, 3
    popz.v
    push.d 6
    conv.d.v
    push.v global.b
    push.v global.c1
    call.i network_send_packet, 3
    call.i string, 1
    push.s " sent"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.d 0
    conv.d.v
    call.i network_create_socket, 1
    pop.v.v global.c2
    push.v global.pbad
    push.s "127.0.0.1"
    conv.s.v
    push.v global.c2
    call.i network_connect, 3
    call.i string, 1
    push.s " bad connect"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s "localhost"
    conv.s.v
    call.i network_resolve, 1
    call.i string, 1
    push.s " resolve"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
.code o_net_async
    push.v self.async_load
    call.i json_encode, 1
    call.i show_debug_message, 1
    popz.v
    push.s "type"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.ntype
    push.v self.ntype
    push.e 3
    set.i.v eq
    bf done
    push.s "id"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.nid
    push.s "buffer"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.nbuf
    push.s "size"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.nsize
    push.s "port"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.nport
    push.s "ip"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.nip
    push.v self.nid
    push.v global.sudp
    set.v.v eq
    bf not_udp
    push.v self.nsize
    push.e 1
    set.i.v eq
    bf udp_echo
    call.i game_end, 0
    popz.v
    b done
udp_echo:
    push.v self.nsize
    push.v self.nbuf
    push.v self.nport
    push.v self.nip
    push.v self.nid
    call.i network_send_udp_raw, 5
    popz.v
    b done
not_udp:
    push.v self.nid
    push.v global.srely
    set.v.v eq
    bf not_rely
    push.v self.nsize
    push.v self.nbuf
    push.v self.nport
    push.v self.nip
    push.v self.nid
    call.i network_send_udp, 5
    call.i string, 1
    push.s " rely echo"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    b done
not_rely:
    push.v self.nport
    push.v global.pframed
    set.v.v eq
    bf not_framed
    push.v self.nsize
    push.v self.nbuf
    push.v self.nid
    call.i network_send_packet, 3
    popz.v
    b done
not_framed:
    push.v self.nport
    push.v global.praw
    set.v.v eq
    bf done
    push.v self.nsize
    push.v self.nbuf
    push.v self.nid
    call.i network_send_raw, 3
    popz.v
done:
