// Everything of the drawing layer in one include: geometry and colours, paths, gradients, images and PNG,
// fonts, and the drawing context.
#pragma once

#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"
#include "platform/graphics/pixels.h"
