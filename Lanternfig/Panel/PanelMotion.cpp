// The gadget's meta-object comes from moc, which reads the header of a source.
#include "PanelMotion.h"
