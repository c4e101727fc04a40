// The printed form of a case's result, for duk. The conformance test
// prints our own results the same way, so both sides compare line by line:
//   undefined | null | boolean true | number 0x<64 bits> | number NaN
//   string [<UTF-16 units>] | function | error <name>
//   array [<element>; hole; ...] | object <class> {<sorted own keys>: <value>; ...}
//   throw <name of the thrown error> (or throw <form> for other values)
// Nested arrays and objects are printed two levels deep.
function __hex(n, width) {
    var s = n.toString(16);
    while (s.length < width) s = '0' + s;
    return s;
}
function __number(v) {
    if (v !== v) return 'number NaN';
    var view = new DataView(new ArrayBuffer(8));
    view.setFloat64(0, v);
    return 'number 0x' + __hex(view.getUint32(0), 8) + __hex(view.getUint32(4), 8);
}
function __string(s) {
    var units = [];
    for (var i = 0; i < s.length; i++) units.push(__hex(s.charCodeAt(i), 4));
    return 'string [' + units.join(' ') + ']';
}
function __form(v, depth) {
    if (v === undefined) return 'undefined';
    if (v === null) return 'null';
    var type = typeof v;
    if (type === 'boolean') return 'boolean ' + v;
    if (type === 'number') return __number(v);
    if (type === 'string') return __string(v);
    if (type === 'function') return 'function';
    var kind = Object.prototype.toString.call(v).slice(8, -1);
    if (kind === 'Error') return 'error ' + v.name;
    if (depth >= 2) return 'object ' + kind;
    if (kind === 'Array') {
        var elements = [];
        for (var i = 0; i < v.length; i++) elements.push(i in v ? __form(v[i], depth + 1) : 'hole');
        return 'array [' + elements.join('; ') + ']';
    }
    var keys = Object.keys(v).sort();
    var members = [];
    for (var k = 0; k < keys.length; k++) members.push(keys[k] + ': ' + __form(v[keys[k]], depth + 1));
    return 'object ' + kind + ' {' + members.join('; ') + '}';
}
function __case(f) {
    var line;
    try {
        line = __form(f(), 0);
    } catch (e) {
        line = 'throw ' + (e instanceof Error ? e.name : __form(e, 0));
    }
    print(line);
}
