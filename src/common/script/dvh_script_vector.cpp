// Vector3 and Rotate3: three-float vectors and four-float quaternions (w, x, y, z) for scripts.
#include <squirrel.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dvh_script_vm_internal.h"

namespace dvh::script {

namespace {

// Only the addresses of these two objects matter, not their contents. Each class needs an object
// of its own, since the type tag is what tells a Vector3 payload from a Rotate3 payload.
const char kVectorTagObject = 0;
const char kRotateTagObject = 0;
const SQUserPointer kVectorTag = const_cast<char *>(&kVectorTagObject);
const SQUserPointer kRotateTag = const_cast<char *>(&kRotateTagObject);

// The product is not commutative. Passed to Rotate, p (x) q turns a vector by q first and then by
// p, so RotateMul and RotateDiv choose the operand order with care.
Q Product(const Q &p, const Q &q) {  // Hamilton product p (x) q
  return {p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z, p.w * q.x + q.w * p.x + p.y * q.z - p.z * q.y,
          p.w * q.y + q.w * p.y + p.z * q.x - p.x * q.z, p.w * q.z + q.w * p.z + p.x * q.y - p.y * q.x};
}

// The conjugate over the squared length, so it also inverts a quaternion that is not of unit
// length: (2, 0, 0, 0) has n = 4 and gives (0.5, 0, 0, 0). The negated test catches NaN as well as
// zero, and both give the identity.
Q Inverse(const Q &q) {
  const float n = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
  if (!(n > 0)) return {1, 0, 0, 0};
  return {q.w / n, -q.x / n, -q.y / n, -q.z / n};
}

// Multiplies the angle of a rotation by t and keeps its axis. The input is normalised first, so
// the result has unit length whatever the input's length. A quarter turn about z is (0.7071, 0, 0,
// 0.7071), where theta is 45 degrees; with t = 2 it becomes (0, 0, 0, 1), a half turn.
Q Power(const Q &q, float t) {
  const float f = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (!(f > 0) || !std::isfinite(f)) return {1, 0, 0, 0};
  const Q n{q.w / f, q.x / f, q.y / f, q.z / f};
  const float s = std::sqrt(n.y * n.y + n.x * n.x + n.z * n.z);
  // Without a vector part there is no axis to turn about, and the last line would divide by zero.
  // This makes (-1, 0, 0, 0) give the identity too.
  if (!(s > 0)) return {1, 0, 0, 0};
  const float theta = std::atan2(s, n.w);
  const float sine = std::sin(t * theta), cosine = std::cos(t * theta);
  return {cosine, n.x * sine / s, n.y * sine / s, n.z * sine / s};
}

// Computes q (x) v (x) conjugate(q): rw to rz hold the first product, the return the second. The
// conjugate equals the inverse only for a unit quaternion; any other length also scales the vector
// by its square, so q = (2, 0, 0, 0) turns (1, 0, 0) into (4, 0, 0).
V3 Rotate(const V3 &v, const Q &q) {
  const float rw = -(q.x * v.x + q.y * v.y + q.z * v.z);
  const float rx = q.w * v.x + q.y * v.z - q.z * v.y;
  const float ry = q.w * v.y + q.z * v.x - q.x * v.z;
  const float rz = q.w * v.z + q.x * v.y - q.y * v.x;
  return {-rw * q.x + q.w * rx - (ry * q.z - rz * q.y), -rw * q.y + q.w * ry - (rz * q.x - rx * q.z),
          -rw * q.z + q.w * rz - (rx * q.y - ry * q.x)};
}

// The component a key names, or null; `_get` and `_set` answer other keys with a null error,
// which the language reports as a missing member.
float *Component(HSQUIRRELVM v, float *values, const char *names) {
  if (sq_gettype(v, 2) != OT_STRING) return nullptr;
  const SQChar *key;
  sq_getstring(v, 2, &key);
  // Both lengths are needed: strlen stops at an embedded zero byte, so a three-byte key of x,
  // zero, y would pass the first test alone.
  if (std::strlen(key) != 1 || sq_getsize(v, 2) != 1) return nullptr;
  // The position in names is also the offset into values, so names must list the floats in the
  // order the struct holds them: "y" is offset 1 in "xyz" but 2 in "wxyz".
  const char *at = std::strchr(names, key[0]);
  return at && *at ? values + (at - names) : nullptr;
}

SQInteger GetComponent(HSQUIRRELVM v, float *values, const char *names) {
  const float *component = Component(v, values, names);
  if (!component) return Missing(v);
  sq_pushfloat(v, *component);
  return 1;
}

// The key is tested before the value, so an unknown name is reported as a missing member whatever
// was assigned to it. The component is written only once the value has proved to be a number.
SQInteger SetComponent(HSQUIRRELVM v, float *values, const char *names) {
  float *component = Component(v, values, names);
  if (!component) return Missing(v);
  float value;
  if (!Number(v, 3, &value)) {
    const SQChar *key;
    sq_getstring(v, 2, &key);
    return Raise(v, std::string("the component ") + key + " takes a number");
  }
  *component = value;
  return 0;
}

// Vector3.

SQInteger VectorConstruct(HSQUIRRELVM v) {
  // Slot 1 holds the instance and the arguments start at slot 2, which is why the count leaves one
  // out.
  V3 *self = GetVector(v, 1);
  if (!self) return Raise(v, "Vector3: not a Vector3");
  const SQInteger count = sq_gettop(v) - 1;
  if (count == 0) {
    *self = {0, 0, 0};
  } else if (count == 1) {
    const V3 *other = GetVector(v, 2);
    if (!other) return Raise(v, "Vector3(v3): the argument is not a Vector3");
    *self = *other;
  } else {
    V3 value;
    // The count is tested first so that no slot above the top is read. The numbers go into a
    // local, so a bad third argument does not leave the instance half changed.
    if (count != 3 || !Number(v, 2, &value.x) || !Number(v, 3, &value.y) || !Number(v, 4, &value.z))
      return Raise(v, "Vector3: expects (), (v3) or (fX, fY, fZ)");
    *self = value;
  }
  return 0;
}

SQInteger VectorGet(HSQUIRRELVM v) {
  V3 *self = GetVector(v, 1);
  return self ? GetComponent(v, &self->x, "xyz") : Raise(v, "not a Vector3");
}

SQInteger VectorSet(HSQUIRRELVM v) {
  V3 *self = GetVector(v, 1);
  return self ? SetComponent(v, &self->x, "xyz") : Raise(v, "not a Vector3");
}

// +, -, * and / of a Vector3 with a Vector3 or a number.
template <typename Op>
SQInteger VectorArith(HSQUIRRELVM v, const char *symbol, Op op) {
  const V3 *self = GetVector(v, 1);
  if (!self) return Raise(v, "not a Vector3");
  V3 other;
  if (const V3 *vector = GetVector(v, 2)) {
    other = *vector;
  } else if (float number; Number(v, 2, &number)) {
    // A number applies to all three components: (1, 2, 3) + 2 is (3, 4, 5).
    other = {number, number, number};
  } else {
    return Raise(v, std::string("Vector3 ") + symbol + ": the other operand is not a Vector3 or a number");
  }
  // One zero component is enough to refuse the whole division, so (1, 2, 3) / (1, 0, 1) raises an
  // error instead of yielding an infinity.
  if (symbol[0] == '/' && (other.x == 0 || other.y == 0 || other.z == 0))
    return Raise(v, "Vector3 /: division by zero");
  // The result is a new instance; neither operand changes.
  PushVector(VmOf(v), {op(self->x, other.x), op(self->y, other.y), op(self->z, other.z)});
  return 1;
}

SQInteger VectorAdd(HSQUIRRELVM v) {
  return VectorArith(v, "+", [](float a, float b) { return a + b; });
}
SQInteger VectorSub(HSQUIRRELVM v) {
  return VectorArith(v, "-", [](float a, float b) { return a - b; });
}
SQInteger VectorDiv(HSQUIRRELVM v) {
  return VectorArith(v, "/", [](float a, float b) { return a / b; });
}
SQInteger VectorMul(HSQUIRRELVM v) {
  const V3 *self = GetVector(v, 1);
  if (!self) return Raise(v, "not a Vector3");
  // The rotation has to be tried first, because VectorArith raises an error for an operand that is
  // neither a Vector3 nor a number.
  if (const Q *q = GetRotate(v, 2)) {
    PushVector(VmOf(v), Rotate(*self, *q));
    return 1;
  }
  return VectorArith(v, "*", [](float a, float b) { return a * b; });
}

SQInteger VectorString(HSQUIRRELVM v) {
  const V3 *self = GetVector(v, 1);
  const V3 value = self ? *self : V3{0, 0, 0};
  char text[96];
  // %g keeps six significant digits, so 1.23456789 prints as 1.23457: the text is for reading, not
  // for restoring the exact value.
  std::snprintf(text, sizeof text, "Vector3(%g, %g, %g)", double{value.x}, double{value.y}, double{value.z});
  sq_pushstring(v, text, -1);
  return 1;
}

// The language calls this on the new instance, with the original as the argument. The floats sit
// in the instance's user data, outside the script members, and are copied here.
SQInteger VectorCloned(HSQUIRRELVM v) {
  V3 *self = GetVector(v, 1);
  const V3 *source = GetVector(v, 2);
  if (self && source) *self = *source;
  return 0;
}

// Changes the vector in place and returns nothing to the script, whereas the * operator makes a
// new one.
SQInteger VectorScale(HSQUIRRELVM v) {
  V3 *self = GetVector(v, 1);
  float scale;
  if (!self || !Number(v, 2, &scale)) return Raise(v, "Vector3.Scale(fScale): expects a number");
  *self = {self->x * scale, self->y * scale, self->z * scale};
  return 0;
}

float Length(const V3 &a) {
  return std::sqrt(a.z * a.z + (a.x * a.x + a.y * a.y));
}

SQInteger VectorNormalise(HSQUIRRELVM v) {
  V3 *self = GetVector(v, 1);
  if (!self) return Raise(v, "not a Vector3");
  const float length = Length(*self);
  // A zero vector has no direction and is left as it is. So is one whose squares overflow a float,
  // such as a component of 1e20, since dividing by an infinite length would wipe it out.
  if (length > 0 && std::isfinite(length)) {
    const float reciprocal = 1.0f / length;
    *self = {self->x * reciprocal, self->y * reciprocal, self->z * reciprocal};
  }
  return 0;
}

SQInteger VectorDot(HSQUIRRELVM v) {
  const V3 *a = GetVector(v, 1), *b = GetVector(v, 2);
  if (!a || !b) return Raise(v, "Vector3.Dot(v3Other): expects a Vector3");
  sq_pushfloat(v, a->x * b->x + a->y * b->y + a->z * b->z);
  return 1;
}

// Right-handed: the x axis crossed with the y axis gives (0, 0, 1), and swapping the operands
// flips the sign.
SQInteger VectorCross(HSQUIRRELVM v) {
  const V3 *a = GetVector(v, 1), *b = GetVector(v, 2);
  if (!a || !b) return Raise(v, "Vector3.Cross(v3Other): expects a Vector3");
  PushVector(VmOf(v), {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x});
  return 1;
}

SQInteger VectorLength(HSQUIRRELVM v) {
  const V3 *self = GetVector(v, 1);
  if (!self) return Raise(v, "not a Vector3");
  sq_pushfloat(v, Length(*self));
  return 1;
}

SQInteger VectorLengthSqr(HSQUIRRELVM v) {
  const V3 *self = GetVector(v, 1);
  if (!self) return Raise(v, "not a Vector3");
  sq_pushfloat(v, self->x * self->x + self->y * self->y + self->z * self->z);
  return 1;
}

// The three axis functions read nothing from the stack, so they need no Vector3 as `this`. Each
// call makes a new instance, so a script that changes one does not affect later calls.
SQInteger XAxis(HSQUIRRELVM v) {
  PushVector(VmOf(v), {1, 0, 0});
  return 1;
}
SQInteger YAxis(HSQUIRRELVM v) {
  PushVector(VmOf(v), {0, 1, 0});
  return 1;
}
SQInteger ZAxis(HSQUIRRELVM v) {
  PushVector(VmOf(v), {0, 0, 1});
  return 1;
}

// Rotate3.

SQInteger RotateConstruct(HSQUIRRELVM v) {
  Q *self = GetRotate(v, 1);
  if (!self) return Raise(v, "Rotate3: not a Rotate3");
  const SQInteger count = sq_gettop(v) - 1;
  // Starting from the identity covers the call without arguments, which passes through all the
  // branches below unchanged.
  Q value{1, 0, 0, 0};
  if (count == 1) {
    const Q *other = GetRotate(v, 2);
    if (!other) return Raise(v, "Rotate3(r3): the argument is not a Rotate3");
    value = *other;
  } else if (count == 2) {
    // The number and the vector are stored as raw components, not read as an angle and an axis,
    // and nothing is normalised: fW = 0 with the z axis is a half turn about z.
    const V3 *axis = GetVector(v, 3);
    if (!Number(v, 2, &value.w) || !axis) return Raise(v, "Rotate3(fW, v3): expects a number and a Vector3");
    value = {value.w, axis->x, axis->y, axis->z};
  } else if (count != 0) {
    if (count != 4 || !Number(v, 2, &value.w) || !Number(v, 3, &value.x) || !Number(v, 4, &value.y) ||
        !Number(v, 5, &value.z))
      return Raise(v, "Rotate3: expects (), (r3), (fW, v3) or (fW, fX, fY, fZ)");
  }
  *self = value;
  return 0;
}

SQInteger RotateGet(HSQUIRRELVM v) {
  Q *self = GetRotate(v, 1);
  return self ? GetComponent(v, &self->w, "wxyz") : Raise(v, "not a Rotate3");
}

SQInteger RotateSet(HSQUIRRELVM v) {
  Q *self = GetRotate(v, 1);
  return self ? SetComponent(v, &self->w, "wxyz") : Raise(v, "not a Rotate3");
}

// The operands are swapped for Product so that scripts read from left to right: v * (a * b) equals
// (v * a) * b, turning by a first and then by b.
SQInteger RotateMul(HSQUIRRELVM v) {
  const Q *self = GetRotate(v, 1);
  if (!self) return Raise(v, "not a Rotate3");
  if (const Q *other = GetRotate(v, 2)) {
    PushRotate(VmOf(v), Product(*other, *self));
    return 1;
  }
  float power;
  if (!Number(v, 2, &power)) return Raise(v, "Rotate3 *: the other operand is not a Rotate3 or a number");
  // A number acts as an exponent, not as a factor on the components: r * 0.5 turns half as far as
  // r.
  PushRotate(VmOf(v), Power(*self, power));
  return 1;
}

// Undoes a multiplication on the right: (a * b) / b gives a again, because the inverse of b is
// applied after it. A zero divisor counts as the identity and raises no error.
SQInteger RotateDiv(HSQUIRRELVM v) {
  const Q *self = GetRotate(v, 1), *other = GetRotate(v, 2);
  if (!self || !other) return Raise(v, "Rotate3 /: the other operand is not a Rotate3");
  PushRotate(VmOf(v), Product(Inverse(*other), *self));
  return 1;
}

// The minus sign gives the reverse rotation, not four negated components, which would describe the
// same rotation again.
SQInteger RotateUnm(HSQUIRRELVM v) {
  const Q *self = GetRotate(v, 1);
  if (!self) return Raise(v, "not a Rotate3");
  PushRotate(VmOf(v), Inverse(*self));
  return 1;
}

SQInteger RotateString(HSQUIRRELVM v) {
  const Q *self = GetRotate(v, 1);
  const Q value = self ? *self : Q{1, 0, 0, 0};
  char text[128];
  std::snprintf(text, sizeof text, "Rotate3(%g, %g, %g, %g)", double{value.w}, double{value.x},
                double{value.y}, double{value.z});
  sq_pushstring(v, text, -1);
  return 1;
}

SQInteger RotateCloned(HSQUIRRELVM v) {
  Q *self = GetRotate(v, 1);
  const Q *source = GetRotate(v, 2);
  if (self && source) *self = *source;
  return 0;
}

// Scales the angle in place through Power, so the length afterwards is 1 up to rounding, whatever
// the factor.
SQInteger RotateScale(HSQUIRRELVM v) {
  Q *self = GetRotate(v, 1);
  float power;
  if (!self || !Number(v, 2, &power)) return Raise(v, "Rotate3.Scale(fScale): expects a number");
  *self = Power(*self, power);
  return 0;
}

float Length(const Q &q) {
  return std::sqrt(q.z * q.z + (q.w * q.w + q.x * q.x + q.y * q.y));
}

// Unlike a Vector3, which keeps its value when it has no usable length, a Rotate3 becomes the
// identity, so the result can always serve as a rotation.
SQInteger RotateNormalise(HSQUIRRELVM v) {
  Q *self = GetRotate(v, 1);
  if (!self) return Raise(v, "not a Rotate3");
  const float length = Length(*self);
  if (length > 0 && std::isfinite(length))
    *self = {self->w / length, self->x / length, self->y / length, self->z / length};
  else
    *self = {1, 0, 0, 0};
  return 0;
}

SQInteger RotateLength(HSQUIRRELVM v) {
  const Q *self = GetRotate(v, 1);
  if (!self) return Raise(v, "not a Rotate3");
  sq_pushfloat(v, Length(*self));
  return 1;
}

SQInteger RotateLengthSqr(HSQUIRRELVM v) {
  const Q *self = GetRotate(v, 1);
  if (!self) return Raise(v, "not a Rotate3");
  sq_pushfloat(v, self->w * self->w + self->x * self->x + self->y * self->y + self->z * self->z);
  return 1;
}

// Leaves exactly one new value on the stack. The payload must be no larger than the user data size
// that BindVectors gave the class.
void PushFresh(dvh_script_vm *vm, const HSQOBJECT &cls, const void *payload, size_t size) {
  HSQUIRRELVM v = vm->language;
  sq_pushobject(v, cls);
  // This creates the instance without running the script constructor, so the payload has to be
  // filled by the copy below.
  sq_createinstance(v, -1);
  sq_remove(v, -2);
  SQUserPointer up = nullptr;
  if (SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, nullptr)) && up) std::memcpy(up, payload, size);
}

}  // namespace

// Returns the language's error code, so a native can hand the result straight back to the
// interpreter.
SQInteger Missing(HSQUIRRELVM v) {
  sq_pushnull(v);
  return sq_throwobject(v);
}

// Null means that the value is something else, which lets an operator try one type after the other
// before it raises an error.
V3 *GetVector(HSQUIRRELVM v, SQInteger index) {
  return static_cast<V3 *>(Payload(v, index, kVectorTag));
}
Q *GetRotate(HSQUIRRELVM v, SQInteger index) {
  return static_cast<Q *>(Payload(v, index, kRotateTag));
}
void PushVector(dvh_script_vm *vm, V3 value) {
  PushFresh(vm, vm->vector_class, &value, sizeof value);
}
void PushRotate(dvh_script_vm *vm, Q value) {
  PushFresh(vm, vm->rotate_class, &value, sizeof value);
}

// Expects the table that receives the classes on top of the stack and leaves it there: each
// sq_newslot takes the name and the class off again.
void BindVectors(dvh_script_vm *vm) {
  HSQUIRRELVM v = vm->language;
  sq_pushstring(v, "Vector3", -1);
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, kVectorTag);
  // Reserves room for the floats inside each instance, so they live and die with it and need no
  // release hook.
  sq_setclassudsize(v, -1, sizeof(V3));
  const struct {
    const char *name;
    SQFUNCTION native;
  } vector[] = {{"constructor", VectorConstruct},
                {"_get", VectorGet},
                {"_set", VectorSet},
                {"_add", VectorAdd},
                {"_sub", VectorSub},
                {"_mul", VectorMul},
                {"_div", VectorDiv},
                {"_tostring", VectorString},
                {"_cloned", VectorCloned},
                {"Scale", VectorScale},
                {"Normalise", VectorNormalise},
                {"Dot", VectorDot},
                {"Cross", VectorCross},
                {"Length", VectorLength},
                {"LengthSqr", VectorLengthSqr}};
  for (const auto &member : vector) Bind(v, member.name, member.native);
  Bind(v, "XAxis", XAxis, true);
  Bind(v, "YAxis", YAxis, true);
  Bind(v, "ZAxis", ZAxis, true);
  // sq_getstackobj takes no reference. The added one keeps the class alive for PushVector even if
  // a script overwrites the root table's Vector3 entry.
  sq_getstackobj(v, -1, &vm->vector_class);
  sq_addref(v, &vm->vector_class);
  sq_newslot(v, -3, SQFalse);

  sq_pushstring(v, "Rotate3", -1);
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, kRotateTag);
  sq_setclassudsize(v, -1, sizeof(Q));
  const struct {
    const char *name;
    SQFUNCTION native;
  } rotate[] = {{"constructor", RotateConstruct},
                {"_get", RotateGet},
                {"_set", RotateSet},
                {"_mul", RotateMul},
                {"_div", RotateDiv},
                {"_unm", RotateUnm},
                {"_tostring", RotateString},
                {"_cloned", RotateCloned},
                {"Scale", RotateScale},
                {"Normalise", RotateNormalise},
                {"Length", RotateLength},
                {"LengthSqr", RotateLengthSqr}};
  // Neither _add nor _sub is among these, so adding or subtracting two Rotate3 values is an error
  // in the language.
  for (const auto &member : rotate) Bind(v, member.name, member.native);
  sq_getstackobj(v, -1, &vm->rotate_class);
  sq_addref(v, &vm->rotate_class);
  sq_newslot(v, -3, SQFalse);
}

}  // namespace dvh::script
