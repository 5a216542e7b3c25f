export { Sidebar, PATHS_TYPE, type SidebarProps } from './Sidebar';
export { connPlace, driveName, shelfFolder } from './places';
