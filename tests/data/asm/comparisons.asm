; The typed comparisons of set, each left as a bool value.

;! tolerance => bool true
.code tolerance
    push.d 0.1
    push.d 0.2
    add.d.d
    push.d 0.3
    set.d.d eq
    conv.b.v
    ret.v

;! close => bool false
.code close
    push.d 1
    push.d 1.00001
    set.d.d eq
    conv.b.v
    ret.v

;! realstring => bool false
.code realstring
    push.d 1
    push.s "1"
    set.s.d eq
    conv.b.v
    ret.v

;! realstringne => bool true
.code realstringne
    push.d 1
    push.s "1"
    set.s.d ne
    conv.b.v
    ret.v

;! undefineds => bool true
.code undefineds
    call.i record, 0
    call.i record, 0
    set.v.v eq
    conv.b.v
    ret.v

;! texts => bool true
.code texts
    push.s "abc"
    push.s "abd"
    set.s.s lt
    conv.b.v
    ret.v

;! nullempty => bool true
.code nullempty
    push.s null
    push.s ""
    set.s.s eq
    conv.b.v
    ret.v

;! nulltext => bool false
.code nulltext
    push.s null
    push.s "a"
    set.s.s lt
    conv.b.v
    ret.v

;! ints => bool true
.code ints
    push.i 3
    push.i 5
    set.i.i lt
    conv.b.v
    ret.v

;! intwrap => bool false
.code intwrap
    push.i -2147483648
    push.i 1
    set.i.i lt
    conv.b.v
    ret.v

;! longs => bool true
.code longs
    push.l 5000000000
    push.i 3
    set.i.l gt
    conv.b.v
    ret.v

;! realbool => bool true
.code realbool
    push.d 1.7
    push.b true
    set.b.d eq
    conv.b.v
    ret.v

;! values => bool true
.code values
    push.d 2
    conv.d.v
    push.e 3
    set.i.v le
    conv.b.v
    ret.v

;! malformed => error DoSet :2: Malformed variable
.code malformed
    call.i null_value, 0
    push.e 1
    set.i.v eq
