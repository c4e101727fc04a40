// The Object constructor, its functions and Object.prototype.
({})
({a: 1, b: "x"})
({a: {b: {c: 1}}})
({"quoted key": true, 5: null})
typeof Object
typeof {}
Object()
Object(undefined)
Object(null)
Object({a: 1})
Object("s")
Object(5)
Object(true)
new Object()
new Object(undefined)
new Object(null)
new Object({k: 1}).k
new Object("ab")
new Object(3)
new Object(false)
typeof Object(1)
Object.length
Object.prototype.toString.call({})
Object.prototype.toString.call([])
Object.prototype.toString.call("s")
Object.prototype.toString.call(1)
Object.prototype.toString.call(true)
Object.prototype.toString.call(new String("x"))
({}).toString()
({a: 1}).valueOf()
({}).toLocaleString()
({toString: function () { return "T"; }}).toLocaleString()
var o = {a: 1}; o.valueOf() === o
({a: 1}).hasOwnProperty("a")
({a: 1}).hasOwnProperty("b")
({a: 1}).hasOwnProperty("toString")
({a: undefined}).hasOwnProperty("a")
({1: 2}).hasOwnProperty(1)
Object.prototype.hasOwnProperty("toString")
Object.prototype.hasOwnProperty.call([5], "0")
Object.prototype.hasOwnProperty.call("abc", "length")
Object.keys({})
Object.keys({a: 1})
Object.keys({b: 1, a: 2}).sort()
Object.keys({a: 1, b: 2}).length
Object.keys([])
Object.keys(Object.create({a: 1}))
Object.keys()
Object.getOwnPropertyNames({a: 1, b: 2}).sort()
Object.getOwnPropertyNames([7]).sort()
Object.getOwnPropertyNames(new String("ab")).sort()
Object.getOwnPropertyNames(Object.create(null))
Object.getPrototypeOf({}) === Object.prototype
Object.getPrototypeOf([]) === Array.prototype
Object.getPrototypeOf(Object.prototype)
Object.getPrototypeOf(Object.create(null))
Object.getPrototypeOf(Object.create({z: 1})).z
Object.getPrototypeOf()
Object.create(null)
Object.create({a: 1}).a
Object.create({a: 1}).hasOwnProperty("a")
Object.create(Object.prototype)
Object.create(5)
Object.create()
Object.create({}, {x: {value: 3, enumerable: true}})
Object.create({}, {x: {value: 3}}).x
Object.create({}, {x: {value: 3}})
var o = {}; Object.defineProperty(o, "x", {value: 1}); o.x
var o = {}; Object.defineProperty(o, "x", {value: 1}); Object.keys(o)
var o = {}; Object.defineProperty(o, "x", {value: 1, enumerable: true}); o
var o = {}; Object.defineProperty(o, "x", {value: 1}) === o
var o = {}; Object.defineProperty(o, "x", {get: function () { return 5; }}); o.x
Object.defineProperty(5, "x", {value: 1})
Object.defineProperty({}, "x", 5)
var o = {}; Object.defineProperties(o, {a: {value: 1, enumerable: true}, b: {value: 2}}); o
var o = {}; Object.defineProperties(o, {a: {value: 1}}); o.a
Object.getOwnPropertyDescriptor({a: 1}, "a")
Object.getOwnPropertyDescriptor({a: 1}, "b")
Object.getOwnPropertyDescriptor({}, "toString")
var o = {}; Object.defineProperty(o, "x", {value: 1}); Object.getOwnPropertyDescriptor(o, "x")
Object.getOwnPropertyDescriptor(Object.prototype, "toString").enumerable
Object.isExtensible({})
Object.isExtensible(Object.preventExtensions({}))
Object.isSealed({})
Object.isSealed({a: 1})
Object.isSealed(Object.seal({a: 1}))
Object.isSealed(Object.preventExtensions({}))
Object.isFrozen({})
Object.isFrozen(Object.freeze({a: 1}))
Object.isFrozen(Object.seal({a: 1}))
Object.isFrozen(Object.preventExtensions({}))
Object.isExtensible(Object.freeze({}))
Object.freeze({a: 1})
var o = {a: 1}; Object.freeze(o) === o
var o = {a: 1}; Object.seal(o); Object.getOwnPropertyDescriptor(o, "a")
var o = {a: 1}; Object.freeze(o); Object.getOwnPropertyDescriptor(o, "a")
var o = Object.freeze({a: 1}); Object.defineProperty(o, "b", {value: 2})
var o = Object.preventExtensions({}); Object.defineProperty(o, "b", {value: 2})
var o = {}; Object.defineProperty(o, "x", {value: 1}); Object.defineProperty(o, "x", {value: 2})
var o = {}; Object.defineProperty(o, "x", {value: 1, writable: true}); Object.defineProperty(o, "x", {value: 2}); o.x
Object.getOwnPropertyDescriptor.length
Object.defineProperty.length
Object.create.length
Object.prototype.constructor === Object
({}).constructor === Object
