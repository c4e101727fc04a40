// The collision tests of one instance against a point, a rectangle, an
// ellipse, a line segment or another instance (members of CInstance, defined
// in instance_collision.cpp), and the point-in-ellipse test they share.
#pragma once

#include "runner/instance.h"
#include "runner/sprite_queries.h"

// Whether the point lies in the ellipse inscribed in the box, with the
// box's centre and radii taken as integer halves. A radius of 0 (a box one
// or two pixels across) admits only points on the centre line.
bool Collision_PointInEllipse(const InstanceBBox& box, double px, double py);
